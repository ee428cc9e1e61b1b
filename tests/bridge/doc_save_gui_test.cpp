// Saving through the page: what the reply says, what lands on disk, what the
// history keeps, and how the window's watch and listing signature follow.
#include "bridge/doc_save.h"
#include "platform/dispatch.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/metadir.h"
#include "store/support.h"
#include "store/tree.h"
#include "tests/support/history_texts.h"
#include "tests/support/immutable_dir.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>

namespace {

using namespace testsupport;
using nlohmann::json;

// Sets the file's modification time to `secondsAgo` in the past, so the
// history's throttle does not hide the snapshot of a save.
void age(const std::string& path, int secondsAgo) {
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - secondsAgo;
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

json stampOf(const std::string& path) {
    return DocIO::stampValue(DocIO::stamp(path));
}

std::optional<json> save(DocWin& win, json msg) {
    msg["cmd"] = "write";
    return request(win, msg.dump());
}

// The page asks the window to watch the file, as it does for its document.
void watch(DocWin& win, const std::string& path) {
    settle(win);
    pageCall(win, "oq.post(" + json({{"cmd", "watch"}, {"path", path}}).dump() + "); return 0;");
    settle(win);
}

class Saves : public WindowTest {
protected:
    void TearDown() override { setSaveWriterForTesting(nullptr); }
};

TEST_F(Saves, Scenarios) {
    struct Case {
        const char* name;
        std::function<json(const std::string& path)> prepare;  // answers the request keys
        json expect;                                           // reply keys to compare
        std::string disk;                                      // file afterwards
        // Newest first, right after the save: what the disk held before it
        // (the new text is kept once the run of saves ends).
        std::vector<std::string> history;
    };
    const Case cases[] = {
        {"new file", [](const std::string&) { return json::object(); },
         {{"changed", false}}, "new", {}},
        {"base equals the disk stamp",
         [](const std::string& p) {
             writeFile(p, "old");
             age(p, 86400);
             return json{{"base", stampOf(p)}};
         },
         {{"changed", false}}, "new", {"old"}},
        {"changed by another program",
         [](const std::string& p) {
             writeFile(p, "old");
             age(p, 86400);
             json base = stampOf(p);
             writeFile(p, "theirs!");
             return json{{"base", base}};
         },
         {{"changed", true}}, "new", {"theirs!"}},
        {"base differs, bytes equal",
         [](const std::string& p) {
             writeFile(p, "new");
             age(p, 86400);
             return json{{"base", {{"m", 5.0}, {"s", 3}}}};
         },
         {{"changed", false}}, "new", {"new"}},
        {"vanished, with create",
         [](const std::string&) { return json{{"base", {{"m", 5.0}, {"s", 3}}}, {"create", true}}; },
         {{"changed", false}}, "new", {}},
        // A link that leads nowhere counts as a file: it goes through the
        // stamp check and is then replaced by the document.
        {"dangling link with a base",
         [](const std::string& p) {
             EXPECT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
             return json{{"base", {{"m", 5.0}, {"s", 3}}}};
         },
         {{"changed", false}}, "new", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / ("doc" + std::to_string(n++) + ".md");
        json msg = c.prepare(path);
        msg["path"] = path;
        msg["text"] = "new";
        auto r = save(*win, msg);
        ASSERT_TRUE(r);
        for (const auto& [k, v] : c.expect.items())
            EXPECT_EQ((*r)[k], v) << r->dump();
        EXPECT_EQ((*r)["stamp"], stampOf(path));
        EXPECT_DOUBLE_EQ((*r)["mtime"].get<double>(), FS::mtime(path));
        EXPECT_EQ(fileOrMissing(path), c.disk);
        EXPECT_EQ(historyTexts(path), c.history);
    }
}

// The text of a save reaches the native side outside the message's JSON;
// whatever its characters and length it lands on disk whole, and half of a
// character (a lone surrogate, which has no UTF-8 form) becomes U+FFFD
// instead of losing the save.
TEST_F(Saves, TextsReachTheDiskWholeWhateverTheirCharacters) {
    const std::string path = tmp / "chars.md";
    const std::string big(3'000'000, 'x');
    const std::pair<const char*, std::string> cases[] = {
        {"'plain words'", "plain words"},
        {"'caf\\u00e9 \\u4e2d\\u6587 \\ud83d\\ude00'", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"'a\\u0000b'", std::string("a\0b", 3)},
        {"'half \\ud800 a character'", "half \xEF\xBF\xBD a character"},
        {"'x'.repeat(3000000) + '\\u4e2d'", big + "\xE4\xB8\xAD"},
    };
    for (const auto& [text, disk] : cases) {
        SCOPED_TRACE(text);
        json r = ask("{cmd: 'write', path: " + json(path).dump() + ", text: " + text + "}");
        EXPECT_TRUE(r.is_object() && r.contains("stamp")) << r.dump().substr(0, 200);
        const std::string got = fileOrMissing(path);
        EXPECT_EQ(got.size(), disk.size());
        EXPECT_TRUE(got == disk) << got.substr(0, 80);
    }
}

// A save may carry only what changed since the text the window keeps from
// its last read or save. Changes of any other text, or that do not fit it,
// write nothing and ask for the whole text; what lands on disk is always the
// page's text whole.
TEST_F(Saves, ChangesApplyToTheKeptTextOrAskForTheWholeText) {
    const std::string path = tmp / "ranges.md";
    writeFile(path, "hello world\n");
    json read = ask("{cmd: 'read', path: " + json(path).dump() + "}");
    ASSERT_TRUE(read["rev"].is_number_unsigned()) << read.dump();
    const json readRev = read["rev"];

    auto r = save(*win, {{"path", path}, {"base", read["stamp"]}, {"changes", {5, 5, 6}}, {"text", ", dear"},
                         {"rev", readRev}, {"from", 12}, {"length", 18}});
    ASSERT_TRUE(r);
    EXPECT_EQ(fileOrMissing(path), "hello, dear world\n");
    ASSERT_TRUE((*r)["rev"].is_number_unsigned()) << r->dump();
    const json rev = (*r)["rev"];
    EXPECT_NE(rev, readRev);

    // Line ends and the mark the file keeps are put back around the kept text.
    r = save(*win, {{"path", path}, {"base", (*r)["stamp"]}, {"eol", "\r\n"}, {"bom", true},
                    {"changes", {0, 1, 1, 18, 18, 2}}, {"text", "\u00c9\u4e2d!"}, {"rev", rev}, {"from", 18}, {"length", 20}});
    ASSERT_TRUE(r && (*r)["rev"].is_number_unsigned()) << (r ? r->dump() : "no answer");
    const json last = (*r)["rev"];
    const std::string good = "\xEF\xBB\xBF\xC3\x89" "ello, dear world\r\n\xE4\xB8\xAD!";
    EXPECT_EQ(fileOrMissing(path), good);
    const json stamp = (*r)["stamp"];

    const std::pair<const char*, json> refused[] = {
        {"a text no longer kept", {{"changes", {0, 0, 1}}, {"text", "x"}, {"rev", rev}, {"from", 20}, {"length", 21}}},
        {"a revision never given", {{"changes", {0, 0, 1}}, {"text", "x"}, {"rev", 999999}, {"from", 20}, {"length", 21}}},
        {"the page's saved text of another length",
         {{"changes", {0, 0, 1}}, {"text", "x"}, {"rev", last}, {"from", 19}, {"length", 20}}},
        {"a change past the end", {{"changes", {20, 30, 0}}, {"text", ""}, {"rev", last}, {"from", 20}, {"length", 10}}},
        {"inserts that do not add up", {{"changes", {0, 0, 1}}, {"text", "xy"}, {"rev", last}, {"from", 20}, {"length", 21}}},
        {"malformed changes", {{"changes", {0, -1, 1}}, {"text", "x"}, {"rev", last}, {"from", 20}, {"length", 21}}},
        {"no revision", {{"changes", {0, 0, 1}}, {"text", "x"}, {"from", 20}, {"length", 21}}},
    };
    for (const auto& [name, keys] : refused) {
        SCOPED_TRACE(name);
        json msg = keys;
        msg["path"] = path;
        msg["base"] = stamp;
        msg["eol"] = "\r\n";
        msg["bom"] = true;
        r = save(*win, msg);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, json({{"resend", true}}));
        EXPECT_EQ(fileOrMissing(path), good);
        EXPECT_EQ(DocIO::stampValue(DocIO::stamp(path)), stamp);
    }
    // The kept text is still the last one written.
    r = save(*win, {{"path", path}, {"base", stamp}, {"eol", "\r\n"}, {"bom", true}, {"changes", {20, 20, 1}},
                    {"text", "?"}, {"rev", last}, {"from", 20}, {"length", 21}});
    ASSERT_TRUE(r && r->contains("stamp")) << (r ? r->dump() : "no answer");
    EXPECT_EQ(fileOrMissing(path), good + "?");
}

// The kept text takes a save's changes where it lies; a save that fails
// leaves it the text the page's changes are counted from, so the next save
// sends those changes again with the later ones.
TEST_F(Saves, AFailedSaveOfChangesLeavesTheKeptTextAsItWas) {
    const std::string path = tmp / "kept.md";
    writeFile(path, "one two three\n");
    json read = ask("{cmd: 'read', path: " + json(path).dump() + "}");
    ASSERT_TRUE(read["rev"].is_number_unsigned()) << read.dump();
    setSaveWriterForTesting([](std::string_view, const std::string&) {
        return DocIO::Error{DocIO::kCocoaErrorDomain, DocIO::kFileWriteNoPermissionError, EACCES, "denied"};
    });
    auto r = save(*win, {{"path", path}, {"base", read["stamp"]}, {"changes", {3, 3, 4}}, {"text", " and"},
                         {"rev", read["rev"]}, {"from", 14}, {"length", 18}});
    ASSERT_TRUE(r && r->contains("error")) << (r ? r->dump() : "no answer");
    ASSERT_TRUE((*r)["copy"].is_string());
    EXPECT_EQ(fileOrMissing((*r)["copy"]), "one and two three\n");
    EXPECT_EQ(fileOrMissing(path), "one two three\n");

    setSaveWriterForTesting(nullptr);
    r = save(*win, {{"path", path}, {"base", read["stamp"]}, {"changes", {3, 3, 4, 13, 13, 1}}, {"text", " and!"},
                    {"rev", read["rev"]}, {"from", 14}, {"length", 19}});
    ASSERT_TRUE(r && r->contains("rev")) << (r ? r->dump() : "no answer");
    EXPECT_EQ(fileOrMissing(path), "one and two three!\n");
}

TEST_F(Saves, VanishedDocumentIsRescuedNotRecreated) {
    const std::string path = tmp / "gone.md";
    auto r = save(*win, {{"path", path}, {"text", "keep me"}, {"base", {{"m", 5.0}, {"s", 3}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["gone"], true);
    ASSERT_TRUE((*r)["copy"].is_string()) << r->dump();
    EXPECT_EQ(fileOrMissing((*r)["copy"]), "keep me");
    EXPECT_EQ(fileOrMissing(path), "<missing>");
    EXPECT_TRUE(historyTexts(path).empty());
}

TEST_F(Saves, FailedWriteAnswersErrorAndKeepsARescueCopy) {
    const std::string path = tmp / "locked.md";
    writeFile(path, "before");
    setSaveWriterForTesting([](std::string_view, const std::string&) {
        return DocIO::Error{DocIO::kCocoaErrorDomain, DocIO::kFileWriteNoPermissionError, EACCES, "denied"};
    });
    auto r = save(*win, {{"path", path}, {"text", "after"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["perm"], true) << r->dump();
    EXPECT_TRUE((*r)["error"].is_string() && !(*r)["error"].get<std::string>().empty());
    ASSERT_TRUE((*r)["copy"].is_string());
    EXPECT_EQ(fileOrMissing((*r)["copy"]), "after");
    EXPECT_EQ(fileOrMissing(path), "before");
    // The baseline was taken before the write was tried.
    EXPECT_EQ(historyTexts(path), std::vector<std::string>{"before"});
}

// A write of ours that fails after it changed the file (a disk that filled
// up half way, with the old bytes not all put back) is not another
// program's change: the reply carries the file's stamp for the page's next
// base, and the window's watch takes the file as it now is, so no outside
// change is reported. A failure that left the file alone changes neither.
TEST_F(Saves, AFailedWriteThatChangedTheFileIsNotTakenForAnOutsideChange) {
    const std::string path = tmp / "half.md";
    writeFile(path, "the whole old text");
    age(path, 3600);
    watch(*win, path);
    ASSERT_EQ(win->watched, path);
    const double watchedBefore = win->watchedM;
    const DocIO::Error full{DocIO::kCocoaErrorDomain, DocIO::kFileWriteOutOfSpaceError, ENOSPC, "No space"};

    setSaveWriterForTesting([&](std::string_view, const std::string&) { return full; });
    auto r = save(*win, {{"path", path}, {"text", "new"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["error"], "the disk is full.");
    EXPECT_FALSE(r->contains("stamp")) << r->dump();
    EXPECT_DOUBLE_EQ(win->watchedM, watchedBefore);

    setSaveWriterForTesting([&](std::string_view, const std::string& p) {
        writeFile(p, "the whole");
        return full;
    });
    r = save(*win, {{"path", path}, {"text", "new"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["error"], "the disk is full.");
    EXPECT_EQ((*r)["stamp"], stampOf(path)) << r->dump();
    EXPECT_DOUBLE_EQ(win->watchedM, DocIO::stampMTime(path));
    EXPECT_NE(win->watchedM, watchedBefore);
    ASSERT_TRUE((*r)["copy"].is_string());
    EXPECT_EQ(fileOrMissing((*r)["copy"]), "new");
}

// A rescue copy of a failed save holds text the document lacks; once a
// later save has put that text into the document, the copy goes. A copy
// this window did not make (one an earlier run left) may hold words nothing
// else has: a failed save sets it aside instead of replacing it, and a
// save removes it only once the document holds exactly its text.
TEST_F(Saves, ARescueCopyGoesOnceItsTextIsInTheDocument) {
    const std::string path = tmp / "full.md";
    writeFile(path, "before");
    const DocIO::Error full{DocIO::kCocoaErrorDomain, DocIO::kFileWriteOutOfSpaceError, ENOSPC, "No space"};
    setSaveWriterForTesting([&](std::string_view, const std::string&) { return full; });
    auto r = save(*win, {{"path", path}, {"text", "one"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && (*r)["copy"].is_string()) << (r ? r->dump() : "no answer");
    const std::string copy = (*r)["copy"];
    ASSERT_EQ(fileOrMissing(copy), "one");

    setSaveWriterForTesting(nullptr);
    r = save(*win, {{"path", path}, {"text", "one two"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && r->contains("stamp")) << (r ? r->dump() : "no answer");
    EXPECT_EQ(fileOrMissing(copy), "<missing>");

    // A failed save sets such a copy aside rather than replace it.
    ASSERT_TRUE(writeFile(copy, "words of an earlier run"));
    setSaveWriterForTesting([&](std::string_view, const std::string&) { return full; });
    r = save(*win, {{"path", path}, {"text", "one two three"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && (*r)["copy"] == copy) << (r ? r->dump() : "no answer");
    EXPECT_EQ(fileOrMissing(copy), "one two three");
    const std::string aside = copy.substr(0, copy.size() - 3) + " 2.md";
    EXPECT_EQ(fileOrMissing(aside), "words of an earlier run");
    setSaveWriterForTesting(nullptr);
    r = save(*win, {{"path", path}, {"text", "one two three four"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && r->contains("stamp"));
    EXPECT_EQ(fileOrMissing(copy), "<missing>");
    EXPECT_EQ(fileOrMissing(aside), "words of an earlier run");

    ASSERT_TRUE(writeFile(copy, "words of an earlier run"));
    r = save(*win, {{"path", path}, {"text", "one two three four five"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && r->contains("stamp"));
    EXPECT_EQ(fileOrMissing(copy), "words of an earlier run");
    r = save(*win, {{"path", path}, {"text", "words of an earlier run"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r && r->contains("stamp"));
    EXPECT_EQ(fileOrMissing(copy), "<missing>");
}

// Reading a document names its rescue copy when the copy holds text the
// file does not: written after the file last was, and not the same bytes.
TEST_F(Saves, AReadNamesARescueCopyThatHoldsNewerText) {
    const std::string path = tmp / "doc.md";
    struct Case {
        const char* what;
        std::string copyText;
        int fileAge;  // seconds; the copy is written now
        bool named;
    };
    const Case cases[] = {
        {"newer and different", "newer text", 3600, true},
        {"newer, the same text", "saved text", 3600, false},
        {"older than the file", "newer text", -3600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, "saved text");
        const auto copy = DocIO::saveUnsavedCopy(c.copyText, path);
        ASSERT_TRUE(copy);
        age(path, c.fileAge);
        json read = ask("{cmd: 'read', path: " + json(path).dump() + "}");
        ASSERT_TRUE(read.is_object()) << read.dump();
        EXPECT_EQ(read["text"], "saved text") << read.dump();
        if (c.named)
            EXPECT_EQ(read["rescue"], json({{"copy", *copy}})) << read.dump();
        else
            EXPECT_FALSE(read.contains("rescue")) << read.dump();
        ASSERT_EQ(::unlink(copy->c_str()), 0);
    }
    json read = ask("{cmd: 'read', path: " + json(path).dump() + "}");
    EXPECT_FALSE(read.contains("rescue")) << read.dump();
}

// A page may keep in "unsaved" only what its window shows: its document,
// or, while it shows none, its one draft. Any other path, existing or not,
// gets no copy, nor does a second draft name.
TEST_F(Saves, ARescueCopyIsOnlyOfTheWindowsOwnDocumentOrDraft) {
    const std::string mine = tmp / "mine.md", other = tmp / "other.md";
    writeFile(mine, "mine");
    writeFile(other, "other");
    const std::string unsaved = FS::supportDir() + "/unsaved";
    auto copies = [&] {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(unsaved, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            ++n;
        return n;
    };
    // The copy a rescue made, or "" for none.
    auto rescue = [&](json keys) -> std::string {
        keys["cmd"] = "rescue";
        keys["text"] = "kept";
        const json r = ask(keys.dump());
        return r.is_object() && r.contains("copy") && r["copy"].is_string() ? r["copy"].get<std::string>() : "";
    };
    auto report = [&](const std::string& shown) {
        pageCall(*win, "oq.post(" + json({{"cmd", "doc"}, {"path", shown}}).dump() + "); return 0;");
        settle(*win);
    };
    report(mine);
    ASSERT_EQ(win->path, mine);
    const size_t before = copies();
    EXPECT_EQ(rescue({{"path", other}}), "");
    EXPECT_EQ(rescue({{"path", tmp / "never.md"}}), "");
    EXPECT_EQ(rescue({{"draft", "1a2b3c4d"}}), "") << "a draft while a document is shown";
    EXPECT_EQ(copies(), before);
    const std::string kept = rescue({{"path", mine}});
    ASSERT_NE(kept, "");
    EXPECT_EQ(fileOrMissing(kept), "kept");

    report("");
    const std::string draft = rescue({{"draft", "1a2b3c4d"}});
    ASSERT_NE(draft, "");
    EXPECT_EQ(rescue({{"draft", "1a2b3c4d"}}), draft);
    EXPECT_EQ(rescue({{"draft", "99887766"}}), "") << "a second draft name";
    EXPECT_EQ(copies(), before + 2);
    // Once the window has shown a document, its next draft is a new one.
    report(mine);
    report("");
    EXPECT_NE(rescue({{"draft", "99887766"}}), "");
}

// The line ends a page may ask for are those of documents: "\n", "\r\n"
// and "\r". Anything else (a NUL, a word, two breaks) writes "\n", so no
// save or rescue copy can make a document that no longer opens.
TEST_F(Saves, LineEndsAreOnlyThoseOfDocuments) {
    const std::string path = tmp / "eol.md";
    writeFile(path, "x");
    pageCall(*win, "oq.post(" + json({{"cmd", "doc"}, {"path", path}}).dump() + "); return 0;");
    settle(*win);
    const std::pair<std::string, std::string> cases[] = {
        {"\n", "a\nb"}, {"\r\n", "a\r\nb"}, {"\r", "a\rb"},
        {std::string(1, '\0'), "a\nb"}, {"x", "a\nb"}, {"\n\n", "a\nb"}, {"", "a\nb"},
    };
    for (const auto& [eol, disk] : cases) {
        SCOPED_TRACE(json(eol).dump());
        auto r = save(*win, {{"path", path}, {"text", "a\nb"}, {"eol", eol}});
        ASSERT_TRUE(r && r->contains("stamp")) << (r ? r->dump() : "no answer");
        EXPECT_EQ(fileOrMissing(path), disk);
        json copy = ask(json({{"cmd", "rescue"}, {"path", path}, {"text", "a\nb"}, {"eol", eol}}).dump());
        ASSERT_TRUE(copy.is_object() && copy["copy"].is_string()) << copy.dump();
        EXPECT_EQ(fileOrMissing(copy["copy"]), disk);
    }
}

// The text a window keeps for saves of changes belongs to the document it
// was read from or written to: changes sent for another document ask for
// the whole text and write nothing.
TEST_F(Saves, AKeptTextServesOnlyItsOwnDocument) {
    const std::string a = tmp / "a.md", b = tmp / "b.md";
    writeFile(a, "alpha\n");
    writeFile(b, "beta\n");
    json read = ask("{cmd: 'read', path: " + json(a).dump() + "}");
    ASSERT_TRUE(read["rev"].is_number_unsigned()) << read.dump();
    auto change = [&](const std::string& p) {
        return save(*win, {{"path", p}, {"changes", {0, 0, 1}}, {"text", "!"}, {"rev", read["rev"]}, {"from", 6},
                           {"length", 7}});
    };
    auto r = change(b);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json({{"resend", true}}));
    EXPECT_EQ(fileOrMissing(b), "beta\n");
    r = change(a);
    ASSERT_TRUE(r && r->contains("stamp")) << (r ? r->dump() : "no answer");
    EXPECT_EQ(fileOrMissing(a), "!alpha\n");
}

TEST_F(Saves, AnotherProgramsVersionIsNotOverwrittenWhenTheHistoryCannotKeepIt) {
    const std::string path = tmp / "shared.md";
    writeFile(path, "ours before");
    age(path, 86400);
    const json base = stampOf(path);
    writeFile(path, "theirs");
    // The document's history folder exists but takes no snapshot.
    ASSERT_TRUE(FS::makeDirs(FS::historyDir(path)));
    {
        ImmutableDir frozen(FS::historyDir(path));
        if (!frozen.ok())
            GTEST_SKIP() << "cannot make a folder immutable here";
        auto r = save(*win, {{"path", path}, {"text", "ours after"}, {"base", base}});
        ASSERT_TRUE(r);
        // Answered as a failed write, with our text in a rescue copy.
        EXPECT_TRUE((*r)["error"].is_string() && !(*r)["error"].get<std::string>().empty()) << r->dump();
        EXPECT_FALSE(r->contains("changed")) << r->dump();
        ASSERT_TRUE((*r)["copy"].is_string()) << r->dump();
        EXPECT_EQ(fileOrMissing((*r)["copy"]), "ours after");
        EXPECT_EQ(fileOrMissing(path), "theirs");
    }
    // With the history writable again the same save goes through, theirs
    // into the history first.
    auto r = save(*win, {{"path", path}, {"text", "ours after"}, {"base", base}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["changed"], true) << r->dump();
    EXPECT_EQ(fileOrMissing(path), "ours after");
    const auto kept = historyTexts(path);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "theirs"), kept.end());
}

TEST_F(Saves, RefusedOutsideTheWindowsPlaces) {
    TempDir other;
    auto r = save(*win, {{"path", other / "x.md"}, {"text", "t"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json({{"error", "Access denied"}}));
    EXPECT_EQ(fileOrMissing(other / "x.md"), "<missing>");
}

TEST_F(Saves, WatchFollowsTheWindowsOwnSave) {
    const std::string path = tmp / "w.md";
    writeFile(path, "one");
    age(path, 3600);
    watch(*win, path);
    ASSERT_EQ(win->watched, path);
    EXPECT_DOUBLE_EQ(win->watchedM, DocIO::stampMTime(path));
    win->watchGone = true;
    auto r = save(*win, {{"path", path}, {"text", "two"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(win->watchedM, DocIO::stampMTime(path));
    EXPECT_FALSE(win->watchGone);
    EXPECT_TRUE(win->watchMark.has_value());
}

// The folder of the watched document is renamed while a save waits (or
// while its write runs): the save finds the document through its mark and
// writes it where it is now, its history with it, and tells the application
// of the move. It is not taken for removed, and the old path stays gone.
TEST_F(Saves, ADocumentWhoseFolderWasRenamedIsFollowed) {
    const std::string drafts = tmp / "drafts", final = tmp / "final";
    const std::string from = drafts + "/doc.md", to = final + "/doc.md";
    const std::string from2 = drafts + "/two.md", to2 = final + "/two.md";
    writeFile(from, "one");
    writeFile(from2, "uno");
    age(from, 3600);
    watch(*win, from);
    ASSERT_EQ(win->watched, from);
    ASSERT_TRUE(save(*win, {{"path", from}, {"text", "one"}, {"base", stampOf(from)}}));
    ASSERT_EQ(historyTexts(from), std::vector<std::string>{"one"});
    const json base = stampOf(from);

    // Renamed before the save runs.
    std::filesystem::rename(drafts, final);
    auto r = save(*win, {{"path", from}, {"text", "two"}, {"base", base}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains("gone")) << r->dump();
    EXPECT_EQ((*r)["changed"], false) << r->dump();
    EXPECT_EQ((*r)["stamp"], stampOf(to));
    EXPECT_EQ(fileOrMissing(to), "two");
    EXPECT_FALSE(std::filesystem::exists(drafts));
    EXPECT_NE(std::find(app.calls.begin(), app.calls.end(), "pathMoved " + from + " " + to), app.calls.end());
    const auto kept = historyTexts(to);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "one"), kept.end());

    // Renamed back while the write runs: the write fails for want of its
    // folder, and the save follows.
    watch(*win, to2);
    ASSERT_EQ(win->watched, to2);
    setSaveWriterForTesting([&](std::string_view bytes, const std::string& path) {
        if (path == to2)
            std::filesystem::rename(final, drafts);
        return DocIO::write(bytes, path);
    });
    r = save(*win, {{"path", to2}, {"text", "dos"}, {"base", stampOf(to2)}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains("error")) << r->dump();
    EXPECT_EQ(fileOrMissing(from2), "dos");
    EXPECT_FALSE(std::filesystem::exists(final));
}

// A document moved where the window may not write is not followed: the save
// answers as for a removed document, with a rescue copy.
TEST_F(Saves, ADocumentMovedOutOfReachIsNotFollowed) {
    TempDir outside;
    const std::string from = tmp / "doc.md", to = outside / "doc.md";
    writeFile(from, "one");
    watch(*win, from);
    ASSERT_EQ(win->watched, from);
    const json base = stampOf(from);
    std::filesystem::rename(from, to);
    ASSERT_EQ(DocIO::movedDocument(win->watchMark, from), to) << "the mark should find it";
    auto r = save(*win, {{"path", from}, {"text", "two"}, {"base", base}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["gone"], true) << r->dump();
    EXPECT_EQ(fileOrMissing(to), "one");
    ASSERT_TRUE((*r)["copy"].is_string());
    EXPECT_EQ(fileOrMissing((*r)["copy"]), "two");
}

// A file whose name is not valid UTF-8 is listed, and the page opens,
// watches and saves it under the name it got: the file itself is written,
// never a second one with U+FFFD in its name.
TEST_F(Saves, ANameThatIsNotUTF8IsListedReadAndSavedUnderItsOwnBytes) {
    const std::string name = "caf\xe9.md";
    const std::string path = tmp / name;
    writeFile(path, "Latin-1 name\n");
    auto list = request(*win, json({{"cmd", "list"}}).dump());
    ASSERT_TRUE(list);
    std::string shown;
    for (const auto& node : (*list)["tree"])
        if (node["name"].get<std::string>().starts_with("caf"))
            shown = node["path"].get<std::string>();
    ASSERT_FALSE(shown.empty()) << list->dump();
    EXPECT_NE(shown, path);

    auto read = request(*win, json({{"cmd", "read"}, {"path", shown}}).dump());
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["text"], "Latin-1 name\n") << read->dump();
    watch(*win, shown);
    EXPECT_EQ(win->watched, path);

    auto r = save(*win, {{"path", shown}, {"text", "saved"}, {"base", (*read)["stamp"]}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["changed"], false) << r->dump();
    r = save(*win, {{"path", shown}, {"text", "saved again"}, {"create", true}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains("error")) << r->dump();
    EXPECT_EQ(fileOrMissing(path), "saved again");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(SaveSignatures, EveryWindowShowingTheFolderIsCorrected) {
    TempDir tmp;
    FakeAppDelegate app;
    const std::string path = tmp / "ab/x.md";
    writeFile(path, "one");
    writeFile(tmp / "a/y.md", "y");
    age(path, 3600);
    auto top = openTestWindow(app, tmp.path());
    auto inner = openTestWindow(app, tmp / "ab");
    auto sibling = openTestWindow(app, tmp / "a");  // a prefix of "ab", not its folder
    ASSERT_TRUE(top && inner && sibling);
    for (auto* w : {top.get(), inner.get(), sibling.get()})
        ASSERT_TRUE(request(*w, "{cmd: 'list'}"));
    const auto siblingSig = sibling->listSig;
    const auto innerBefore = inner->listSig;

    auto r = save(*inner, {{"path", path}, {"text", "two"}, {"base", stampOf(path)}});
    ASSERT_TRUE(r);
    EXPECT_NE(inner->listSig, innerBefore);
    EXPECT_EQ(top->listSig, FS::folderTree(tmp.path(), false).signature);
    EXPECT_EQ(inner->listSig, FS::folderTree(tmp / "ab", false).signature);
    EXPECT_EQ(sibling->listSig, siblingSig);

    // A new file is a real change of the listing: nothing is corrected.
    const auto topBefore = top->listSig;
    ASSERT_TRUE(save(*top, {{"path", tmp / "ab/new.md"}, {"text", "n"}}));
    EXPECT_EQ(top->listSig, topBefore);
}

TEST(SaveLifetime, ClosedWindowStillWritesButGetsNoAnswer) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
    const std::string path = tmp / "late.md";

    // Hold the save queue so the window can close while its save waits.
    std::atomic<bool> release{false};
    platform::dispatch::serialQueue("oq.save").async([&] {
        while (!release)
            ::usleep(1000);
    });
    pageCall(*win, "oq.post(" + json({{"cmd", "write"}, {"id", 99}, {"path", path}, {"text", "late"}}).dump() +
                       "); return 0;");
    settle(*win);
    std::weak_ptr<DocWin> weak = win;
    win->close();
    win.reset();
    release = true;
    platform::dispatch::serialQueue("oq.save").sync([] {});
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 10s));
    EXPECT_EQ(fileOrMissing(path), "late");
}

}  // namespace
