/*
 * Checks the short preview text of a document, the cloud state shown for it and the search for a
 * passage in a folder. Preview tests compare cleaned text with literal results and then watch the
 * cache by setting file times by hand. Cloud tests install a fake provider through a global hook
 * and remove it at the end, so later tests see no cloud drive. Search tests first settle what
 * counts as a match and then lower one limit at a time to show which one stops the walk.
 */
#include "platform/cloud.h"
#include "store/preview.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using nlohmann::json;
using testsupport::setMTime;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

TEST(Preview, Cleaning) {
    // Front matter is dropped only if it is closed; without a closing line its text stays. A
    // heading is dropped as the title when it is the first line with content, but a later one
    // keeps its words. A link leaves its label and an image leaves nothing, so the space before
    // the picture remains at the end of "see the notes ".
    struct Case {
        const char* text;
        const char* preview;
    } cases[] = {
        {"---\ntitle: A\n---\n\nHello *world*", "Hello world"},
        {"---\r\ntitle: A\r\n---\r\nCRLF body", "CRLF body"},
        {"---\nno closing line\nbody", "no closing line body"},
        {"# Title\nBody", "Body"},
        {"Intro\n## Part", "Intro Part"},
        {"#Hashtag first\nnext", "#Hashtag first next"},
        {"\n\n   \n# Title after blanks\nBody", "Body"},
        {"```\ncode\n```\nafter\n---\n***\n\n  text  ", "after text"},
        {"> - [x] see [the notes](notes.md) ![pic](p.png)", "see the notes "},
        {"> [!NOTE]+ Callout text", "Callout text"},
        {"1. first\n2) second\n* star\n+ plus", "first second star plus"},
        {"<b>bold</b> ~~gone~~ ==mark== `code` _em_", "bold gone mark code em"},
        {"\u00a0\u3000 wide spaces \t", "wide spaces"},
        {"", ""},
        {"# Only a title", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::previewOfText(c.text), c.preview) << c.text;
}

TEST(Preview, CutsAt240Characters) {
    // 10 lines of 30 "é" written as e + combining accent: one character each.
    std::string line;
    // Each character takes three bytes, so a limit counted in bytes or code points would cut far
    // too early. The whole text is about 900 bytes.
    for (int i = 0; i < 30; ++i)
        line += "e\u0301";
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += line + "\n";
    text += "LATER";
    std::string p = FS::previewOfText(text);
    // 8 lines (240 characters) plus 7 joining spaces, cut to 240 characters.
    std::string expected;
    // Joining spaces count as characters too. Seven lines and six spaces make 216, the next space
    // 217, so the eighth line adds just 23 characters to reach 240.
    int chars = 0;
    for (int l = 0; l < 8 && chars < 240; ++l) {
        if (l > 0) {
            expected += " ";
            ++chars;
        }
        for (int i = 0; i < 30 && chars < 240; ++i, ++chars)
            expected += "e\u0301";
    }
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p.find("LATER"), std::string::npos);
}

TEST(Preview, CacheFollowsModificationTime) {
    TempDir t;
    writeFile(t / "a.md", "first version");
    setMTime(t / "a.md", 1700000000);
    EXPECT_EQ(FS::preview(t / "a.md"), "first version");
    writeFile(t / "a.md", "second version");
    // The time has to be set after the write, because writing moves it to the present. With the
    // same time the old text comes from the cache; one second more makes the file be read again.
    setMTime(t / "a.md", 1700000000);
    EXPECT_EQ(FS::preview(t / "a.md"), "first version") << "same time, cached text";
    setMTime(t / "a.md", 1700000001);
    EXPECT_EQ(FS::preview(t / "a.md"), "second version");
    EXPECT_EQ(FS::preview(t / "missing.md"), "");
    // Only the first 2400 bytes are read; a character cut there decodes as
    // U+FFFD instead of failing.
    writeFile(t / "big.md", std::string(2399, 'x') + "\u00e9");
    EXPECT_EQ(FS::preview(t / "big.md"), std::string(240, 'x'));
}

// A cloud drive held in memory. Paths in "placeholders" are not downloaded yet, while "items"
// gives the upload state of known paths, where an empty value means the item is known but has no
// state.
struct FakeCloud final : platform::cloud::Provider {
    std::set<std::string> placeholders;
    std::map<std::string, std::optional<UploadState>> items;
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string& path) const override {
        return placeholders.count(path) || items.count(path);
    }
    bool isNotDownloaded(const std::string& path) const override { return placeholders.count(path) > 0; }
    void startDownload(const std::string&) override {}
    // An unknown path and a known one without a state both return nothing; isUbiquitous is what
    // tells them apart.
    std::optional<UploadState> uploadState(const std::string& path) const override {
        auto it = items.find(path);
        return it == items.end() ? std::nullopt : it->second;
    }
};

TEST(Preview, PlaceholderIsEmptyAndNotCached) {
    TempDir t;
    writeFile(t / "p.md", "text");
    auto cloud = std::make_unique<FakeCloud>();
    // Ownership moves to the provider hook below, so this plain pointer is kept to change the fake
    // afterwards. It must not be used after the hook is reset.
    FakeCloud* fake = cloud.get();
    fake->placeholders.insert(t / "p.md");
    platform::cloud::setProviderForTesting(std::move(cloud));
    EXPECT_EQ(FS::preview(t / "p.md"), "");
    // The file and its time stay the same, so a cached empty preview would still be returned here.
    // Getting "text" shows that placeholders are not remembered.
    fake->placeholders.clear();
    EXPECT_EQ(FS::preview(t / "p.md"), "text");
    platform::cloud::setProviderForTesting(nullptr);
}

TEST(CloudState, States) {
    using Upload = platform::cloud::Provider::UploadState;
    EXPECT_EQ(FS::cloudState("/c/up.md"), json({{"state", "local"}})) << "no cloud drive: all local";
    auto cloud = std::make_unique<FakeCloud>();
    // A default state reads as synced. Both flags false and both flags true read as uploading, and
    // an error text takes priority over the flags.
    cloud->items["/c/up.md"] = Upload{false, false, std::nullopt};
    cloud->items["/c/busy.md"] = Upload{true, true, std::nullopt};
    cloud->items["/c/synced.md"] = Upload{};
    cloud->items["/c/err.md"] = Upload{false, true, "quota exceeded"};
    cloud->items["/c/unknown.md"] = std::nullopt;
    platform::cloud::setProviderForTesting(std::move(cloud));
    EXPECT_EQ(FS::cloudState(""), json({{"state", "local"}}));
    EXPECT_EQ(FS::cloudState("/c/plain.md"), json({{"state", "local"}}));
    // A known item without a state is reported as local, just like a path the provider has never
    // heard of.
    EXPECT_EQ(FS::cloudState("/c/unknown.md"), json({{"state", "local"}}));
    EXPECT_EQ(FS::cloudState("/c/up.md"), json({{"state", "uploading"}}));
    EXPECT_EQ(FS::cloudState("/c/busy.md"), json({{"state", "uploading"}}));
    EXPECT_EQ(FS::cloudState("/c/synced.md"), json({{"state", "synced"}}));
    EXPECT_EQ(FS::cloudState("/c/err.md"), json({{"state", "error"}, {"error", "quota exceeded"}}));
    platform::cloud::setProviderForTesting(nullptr);
}

TEST(TextInFolder, FindsOwnWords) {
    TempDir t;
    writeFile(t / "notes/win.md", "Some words\r\nwritten on Windows.\r\n");
    writeFile(t / "plain.md", "A sentence with plain spaces.");
    writeFile(t / "other.txt", "only in text file");
    writeFile(t / ".hidden.md", "hidden words");
    writeFile(t / "node_modules/dep.md", "dependency words");
    writeFile(t / "bad.md", "invalid \xff but here words");
    // Line ends and no-break spaces match their plain forms, and blanks around the needle are
    // ignored, but letter case matters. Text files, hidden files, node_modules and files with
    // invalid UTF-8 are passed over. A needle of nothing but blanks finds nothing, though it would
    // otherwise match everywhere.
    struct Case {
        const char* needle;
        bool found;
    } cases[] = {
        {"words\nwritten on", true},
        {"  words\r\nwritten on  \n", true},
        {"sentence\u00a0with\u00a0plain", true},
        {"SENTENCE with plain", false},
        {"only in text file", false},
        {"hidden words", false},
        {"dependency words", false},
        {"but here words", false},
        {"", false},
        {" \n\u00a0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::textInFolder(c.needle, t.path()), c.found) << c.needle;
    EXPECT_FALSE(FS::textInFolder("words", ""));
    EXPECT_FALSE(FS::textInFolder("words", t / "missing"));
}

TEST(TextInFolder, Limits) {
    TempDir t;
    // 5,000,000 bytes is above 4 MiB, which is 4,194,304.
    std::string big(5 * 1000 * 1000, 'x');
    writeFile(t / "big.md", big + " needle");
    EXPECT_FALSE(FS::textInFolder("needle", t.path())) << "files over 4 MiB are never read";

    writeFile(t / "small.md", "needle here");
    EXPECT_TRUE(FS::textInFolder("needle", t.path()));
    FS::TextSearchLimits none;
    // With no time allowed the search gives up at once, although small.md was found a moment
    // before.
    none.maxTime = std::chrono::steady_clock::duration::zero();
    EXPECT_FALSE(FS::textInFolder("needle", t.path(), none));

    TempDir many;
    // Each file has its own needle, so every search can succeed in one file only. Adding up the
    // hits counts the files reached, whatever order the folder lists them in.
    for (int i = 0; i < 5; ++i)
        writeFile(many / ("f" + std::to_string(i) + ".md"), "needle " + std::to_string(i));
    FS::TextSearchLimits two;
    two.maxFiles = 2;
    // Only the first two files the walk meets can be searched...
    int found = 0;
    for (int i = 0; i < 5; ++i)
        found += FS::textInFolder("needle " + std::to_string(i), many.path(), two);
    EXPECT_EQ(found, 2);
    two.maxFiles = 4000;
    // Each file holds 8 bytes, such as "needle 0". The first fits into 10, but a second would
    // bring the total to 16.
    two.maxBytes = 10;
    found = 0;
    for (int i = 0; i < 5; ++i)
        found += FS::textInFolder("needle " + std::to_string(i), many.path(), two);
    EXPECT_EQ(found, 1) << "the byte total stops the walk";
    // ...and a file shorter than the needle is not even counted.
    TempDir shorts;
    writeFile(shorts / "a.md", "x");
    writeFile(shorts / "b.md", "x");
    writeFile(shorts / "c.md", "long needle");
    // "long needle" has 11 bytes, so the one-byte files cannot contain it. If they used up the
    // single file allowed, c.md might never be reached. The byte limit is raised again so that it
    // plays no part.
    two.maxFiles = 1;
    two.maxBytes = 96u << 20;
    EXPECT_TRUE(FS::textInFolder("long needle", shorts.path(), two));
}

}  // namespace
