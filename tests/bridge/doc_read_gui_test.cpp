// Reading, listing, previews and conversion through the page.
#include "platform/cloud.h"
#include "platform/dispatch.h"
#include "store/docio.h"
#include "store/tree.h"
#include "tests/support/history_texts.h"
#include "tests/support/window_test.h"
#include "window/app_delegate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace testsupport;
using nlohmann::json;

// Runs each request against the fixture's window, whose listed folder is tmp, so a path under tmp
// is in reach and a path under outside is refused.
class Reads : public WindowTest {
protected:
    // Takes msg by value, so setting "cmd" leaves the caller's object alone. The result is empty
    // when no answer came, which is why each test asserts it before dereferencing.
    static std::optional<json> ask(DocWin& win, const std::string& cmd, json msg = json::object()) {
        msg["cmd"] = cmd;
        return request(win, msg.dump());
    }
    TempDir outside;
};

TEST_F(Reads, ReadAnswers) {
    writeFile(tmp / "plain.md", "a\r\nb\r\n");
    writeFile(tmp / "bom.md", "\xEF\xBB\xBFhi\n");
    // Each accented letter is a single byte here. 0xE9 followed by a space cannot be UTF-8, since
    // 0xE9 would need two continuation bytes after it.
    writeFile(tmp / "latin.md", "caf\xE9 cr\xE8me br\xFBl\xE9\xE9 na\xEFve\n");
    writeFile(outside / "x.md", "secret");
    ::mkdir((tmp / "folder.md").c_str(), 0755);

    auto plain = ask(*win, "read", {{"path", tmp / "plain.md"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)["text"], "a\nb\n");
    EXPECT_EQ((*plain)["eol"], "\r\n");
    EXPECT_EQ((*plain)["bom"], false);
    EXPECT_EQ((*plain)["enc"], "UTF-8");
    EXPECT_EQ((*plain)["stamp"], DocIO::stampValue(DocIO::stamp(tmp / "plain.md")));
    // An editable file has no "readonly" key at all, so its presence alone carries meaning.
    EXPECT_FALSE(plain->contains("readonly"));

    // The three mark bytes are taken off the text and reported only through "bom".
    auto bom = ask(*win, "read", {{"path", tmp / "bom.md"}});
    ASSERT_TRUE(bom);
    EXPECT_EQ((*bom)["text"], "hi\n");
    EXPECT_EQ((*bom)["bom"], true);

    auto latin = ask(*win, "read", {{"path", tmp / "latin.md"}});
    ASSERT_TRUE(latin);
    EXPECT_EQ((*latin)["readonly"], "encoding") << latin->dump();
    EXPECT_NE((*latin)["enc"], "UTF-8");

    auto missing = ask(*win, "read", {{"path", tmp / "nothere.md"}});
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["missing"], true);
    EXPECT_TRUE((*missing)["error"].is_string());

    // A folder with a document's name exists, so the answer is an error that still carries a
    // stamp.
    auto folder = ask(*win, "read", {{"path", tmp / "folder.md"}});
    ASSERT_TRUE(folder);
    EXPECT_TRUE((*folder)["error"].is_string()) << folder->dump();
    EXPECT_TRUE(folder->contains("stamp"));

    // An existing file out of reach, a relative path and a null all get the same reply. Comparing
    // the whole object shows that no stamp or text comes with it.
    for (const json& p : {json(outside / "x.md"), json("relative.md"), json(nullptr)}) {
        auto denied = ask(*win, "read", {{"path", p}});
        ASSERT_TRUE(denied);
        EXPECT_EQ(*denied, json({{"error", "Access denied"}})) << p;
    }
}

TEST_F(Reads, ReadOfACloudPlaceholderStartsTheRecheck) {
    struct Placeholder : platform::cloud::Provider {
        bool signedIn() const override { return true; }
        bool isUbiquitous(const std::string&) const override { return true; }
        bool isNotDownloaded(const std::string&) const override { return true; }
        void startDownload(const std::string&) override {}
    };
    platform::cloud::setProviderForTesting(std::make_unique<Placeholder>());
    const std::string path = tmp / "cloud.md";
    // The byte on disk must not be served: while the provider reports the file as not downloaded,
    // the reply holds "downloading" and nothing else.
    writeFile(path, "x");
    auto r = ask(*win, "read", {{"path", path}});
    // Put back before the assertions, because a failing ASSERT_TRUE returns at once and would
    // leave the placeholder provider in place for later tests.
    platform::cloud::setProviderForTesting(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json({{"downloading", true}}));
    EXPECT_EQ(app.calls, std::vector<std::string>{"recheckDownloadLater " + path + " 0"});
}

TEST_F(Reads, ListSendsTheTreeAndRemembersItsSignature) {
    writeFile(tmp / "a.md", "a");
    writeFile(tmp / "sub/b.md", "b");
    app.listsOverride = json{{"pins", json::array()}, {"home", "/h"}};
    // Cleared so that the signature compared below must come from this request.
    win->listSig = 0;
    auto r = ask(*win, "list");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["folder"], tmp.path());
    EXPECT_EQ((*r)["home"], "/h");
    EXPECT_TRUE((*r)["pins"].is_array());
    FS::TreeListing expected = FS::folderTree(tmp.path(), true);
    EXPECT_EQ((*r)["tree"], expected.tree);
    EXPECT_EQ(win->listSig, expected.signature);
    // Only the top level counts: a.md and sub, with b.md nested inside sub.
    ASSERT_EQ((*r)["tree"].size(), 2u);
}

TEST_F(Reads, ExcerptsOfReadablePathsOnly) {
    writeFile(tmp / "a.md", "# Title\n\nFirst words here.\n");
    writeFile(tmp / "b.md", "Second.\n");
    writeFile(outside / "c.md", "secret\n");
    const std::string a = tmp / "a.md", b = tmp / "b.md", c = outside / "c.md";

    // Four paths give two entries: the reply is keyed by path, so the repeated a collapses, and c
    // is left out without an error.
    auto r = ask(*win, "excerpts", {{"paths", {a, c, b, a}}});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->is_object());
    EXPECT_EQ(r->size(), 2u) << r->dump();
    EXPECT_EQ((*r)[b], "Second.");
    EXPECT_NE((*r)[a].get<std::string>().find("First words"), std::string::npos);

    // One element that is not a string voids the whole list, even though a is readable by itself.
    for (const json& paths : {json(json::array({a, 5})), json("x"), json(nullptr), json::array({c})}) {
        auto none = ask(*win, "excerpts", {{"paths", paths}});
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, json::object()) << paths;
    }
}

TEST_F(Reads, ConvertRewritesAsUtf8AfterASnapshot) {
    const std::string latin = "caf\xE9 cr\xE8me br\xFBl\xE9\xE9 na\xEFve\r\nend\r\n";
    const std::string path = tmp / "latin.md";
    writeFile(path, latin);
    auto r = ask(*win, "convert", {{"path", path}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json({{"ok", true}}));
    // The line endings stay; the encoding is now UTF-8 without a mark.
    EXPECT_EQ(fileOrMissing(path), "caf\u00e9 cr\u00e8me br\u00fbl\u00e9\u00e9 na\u00efve\r\nend\r\n");
    auto history = historyTexts(path);
    ASSERT_EQ(history.size(), 1u);
    // Five bytes are "caf" plus the two-byte UTF-8 form of the accented letter, so the snapshot
    // reads back as decoded text.
    EXPECT_EQ(history[0].substr(0, 5), "caf\u00e9");

    // This test never creates x.md, so the refusal depends on the path and not on whether a file
    // is there.
    auto denied = ask(*win, "convert", {{"path", outside / "x.md"}});
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, json({{"error", "Access denied"}}));

    auto missing = ask(*win, "convert", {{"path", tmp / "none.md"}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, json({{"error", "Can't read this file"}}));
    EXPECT_TRUE(historyTexts(tmp / "none.md").empty());
}

TEST_F(Reads, WatchNeedsReadAccess) {
    writeFile(outside / "x.md", "x");
    // A watch gets no reply whether accepted or refused, so the window's own fields are the only
    // evidence of the outcome.
    json r = repliesTo(*win, json({{"cmd", "watch"}, {"id", 3}, {"path", outside / "x.md"}}).dump());
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(win->watched.has_value());
    writeFile(tmp / "w.md", "w");
    r = repliesTo(*win, json({{"cmd", "watch"}, {"id", 4}, {"path", tmp / "w.md"}}).dump());
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(win->watched, tmp / "w.md");
    EXPECT_DOUBLE_EQ(win->watchedM, DocIO::stampMTime(tmp / "w.md"));
    EXPECT_TRUE(win->watchMark.has_value());
}

}  // namespace
