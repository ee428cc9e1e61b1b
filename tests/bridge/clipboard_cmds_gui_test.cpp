// The clipboard commands and the native copy, cut and paste through a real
// window. Most cases use an in-memory clipboard, so what was written can be
// looked at exactly and reads can be held; the last ones use the system
// clipboard of the test display, as WebKit's own copy and paste do.
#include "platform/clock.h"
#include "platform/pasteboard.h"
#include "store/clipboard.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using nlohmann::json;
using platform::MemoryPasteboard;
using platform::PasteItem;

// Drives copy, cut, paste and the clipboard messages from a real page and compares what ends up on
// the clipboard, as ordered pairs of type and data. The first fixture installs an in-memory board
// and a manual clock for the whole program, so held reads and delayed re-marking happen only when
// a test lets them, and it removes both afterwards. A test can replace the page's copyOut to
// choose what the page offers. The second fixture uses the display's own clipboard, where results
// arrive later and have to be waited for by spinning the loop.
json itemsOf(const MemoryPasteboard& board) {
    json out = json::array();
    for (const PasteItem& i : board.items())
        out.push_back({i.type, i.data});
    return out;
}

class ClipboardCmds : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<MemoryPasteboard>();
        // The raw pointer is taken before ownership moves to the platform layer; it must not be
        // used once another board is set.
        board = b.get();
        platform::setPasteboard(std::move(b));
        FS::setClipboardClock(&clock);
        // The same picture lies inside and outside the window's folder: the first may be read and
        // inlined, the second is refused.
        ASSERT_TRUE(writeFile(folder / "pic.png", "PIC"));
        ASSERT_TRUE(writeFile(outside / "pic.png", "PIC"));
        win = openTestWindow(app, folder.path());
        ASSERT_TRUE(win);
    }
    void TearDown() override {
        // FS was given the address of a fixture member, so the clock is taken out before the
        // members are destroyed.
        FS::setClipboardClock(nullptr);
        platform::setPasteboard(nullptr);
    }
    // What the page's copy call answers next.
    void pageCopyAnswers(const std::string& js) {
        // The replacement records the cut flag in __calls, where pageCalls finds it, and then
        // returns js. That text is pasted in as source, so it must be a JavaScript expression.
        pageCall(*win, "oq.copyOut = (cut) => { __calls.push({fn: 'copyOut', args: [cut]}); return " + js +
                           "; }; return true;");
    }

    TempDir folder;
    TempDir outside;
    platform::ManualClock clock;
    MemoryPasteboard* board = nullptr;
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

TEST_F(ClipboardCmds, NativeCopyAndCutWriteWhatThePageAnswers) {
    const std::string pic = folder / "pic.png";
    const std::string denied = outside / "pic.png";
    // The internal mark carries a fingerprint of the copied text. A missing "own" counts as own,
    // and so does the string 'yes'; false drops both the mark and the extra data. In the picture
    // case UElD is the base64 form of the file's three bytes, PIC.
    struct Case {
        std::string name;
        std::string answer;  // the page's copyOut result
        json items;          // the clipboard afterwards
    } cases[] = {
        {"copy", "{text: 'a'}",
         json::array({{"text/plain;charset=utf-8", "a"}, {FS::internalMimeType, FS::clipFingerprint("a")}})},
        {"cut", "{text: 'b', own: true, ext: '{\"k\":1}'}",
         json::array({{"text/plain;charset=utf-8", "b"},
                      {FS::internalMimeType, FS::clipFingerprint("b")},
                      {FS::extMimeType, "{\"k\":1}"}})},
        // Not own: neither mark, and no extra data either.
        {"copy", "{text: 'c', own: false, ext: '{\"k\":1}'}", json::array({{"text/plain;charset=utf-8", "c"}})},
        // A permitted picture travels inside the HTML; a refused one stays a link.
        {"copy",
         "{text: 'd', html: " + json("<img src=\"file://" + pic + "\"><img src=\"oq-img://local" + denied + "\">")
                                    .dump() + ", own: 'yes'}",
         json::array({{"text/plain;charset=utf-8", "d"},
                      {"text/html", "<img src=\"data:image/png;base64,UElD\"><img src=\"oq-img://local" + denied + "\">"},
                      {FS::internalMimeType, FS::clipFingerprint("d")}})},
    };
    for (const auto& c : cases) {
        pageCopyAnswers(c.answer);
        const auto before = FS::copyGeneration();
        auto r = request(*win, "{cmd: 'editAction', name: " + json(c.name).dump() + "}");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, true) << c.answer;
        EXPECT_EQ(itemsOf(*board), c.items) << c.answer;
        // One copy counts as one generation, however many types it writes.
        EXPECT_EQ(FS::copyGeneration(), before + 1);
        // Earlier cases may have left calls in the record, so the last one is looked at; its
        // argument is true for cut alone.
        auto calls = pageCalls(*win, "copyOut");
        EXPECT_EQ(calls.back()["args"], json::array({c.name == "cut"}));
    }
    // Only the pasteboard is written: no re-marking passes were scheduled.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(ClipboardCmds, EditActionNames) {
    EXPECT_EQ(request(*win, "{cmd: 'editAction', name: 'select'}"), json(false));
    EXPECT_EQ(request(*win, "{cmd: 'editAction'}"), json(false));
    EXPECT_EQ(request(*win, "{cmd: 'editAction', name: 'paste'}"), json(true));
    // Neither an unknown name nor paste asks the page for something to copy.
    EXPECT_EQ(pageCalls(*win, "copyOut"), json::array());
}

TEST_F(ClipboardCmds, MarksAndClipInfo) {
    auto info = [&] { return request(*win, "{cmd: 'clipInfo'}"); };
    // setClipboard: own, no extra data.
    EXPECT_EQ(repliesTo(*win, "{cmd: 'setClipboard', id: 1, text: 'mine'}"), json::array());
    EXPECT_EQ(info(), json({{"internal", true}, {"ext", nullptr}}));
    // clipWrite with extra data and a picture to inline; own defaults to true.
    std::string html = "<img src=\"file://" + (folder / "pic.png") + "\">";
    // Dumping the HTML as JSON quotes it as a valid JavaScript string, whatever quotes it holds.
    EXPECT_EQ(repliesTo(*win, "{cmd: 'clipWrite', id: 2, text: 't', html: " + json(html).dump() +
                                  ", ext: '{\"a\":[1]}'}"),
              json::array());
    EXPECT_EQ(board->get("text/html"), "<img src=\"data:image/png;base64,UElD\">");
    // The extra data was posted as a string but comes back as parsed JSON.
    EXPECT_EQ(info(), json({{"internal", true}, {"ext", {{"a", json::array({1})}}}}));
    // Another application's copy is not ours.
    board->foreignWrite({{platform::kPlainTextType, "theirs"}});
    EXPECT_EQ(info(), json({{"internal", false}, {"ext", nullptr}}));
    // The system clipboard answers later: the reply waits for the read.
    board->holdReads(true);
    // The promise is parked in window.__info instead of being awaited, since it cannot resolve
    // while reads are held.
    auto pending = callAsync(win->web(), "window.__info = oq.request({cmd: 'clipInfo'}); return true;");
    ASSERT_TRUE(pending.ok);
    ASSERT_TRUE(spinUntil([&] { return board->pendingReads() == 1; }));
    // The board held "theirs" when the question was asked, so the answer below reflects the
    // contents at release. It also shows that a matching fingerprint decides ownership, even when
    // the write came from outside.
    board->foreignWrite({{platform::kPlainTextType, "mine"}, {FS::internalMimeType, FS::clipFingerprint("mine")}});
    board->release();
    board->holdReads(false);
    auto later = callAsync(win->web(), "return await window.__info;");
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.value, json({{"internal", true}, {"ext", nullptr}}));
}

TEST_F(ClipboardCmds, ClipForgetStopsTheRemarking) {
    // The first round proves that the mark does come back; without it, the missing mark in the
    // second round would prove nothing.
    for (bool forget : {false, true}) {
        settle(*win);
        pageCall(*win, "oq.post({cmd: 'clipWrite', text: 'words'}); return true;");
        settle(*win);
        // A clipboard manager takes the text over without the marks.
        board->foreignWrite({{platform::kPlainTextType, "words\r\n"}});
        if (forget) {
            pageCall(*win, "oq.post({cmd: 'clipForget', id: 3}); return true;");
            settle(*win);
        }
        // Re-marking waits for the clock, so nothing is restored before this step. The text taken
        // over still counts as the same copy although it gained a line break at its end.
        clock.advance(1);
        EXPECT_EQ(board->get(FS::internalMimeType).has_value(), !forget) << "forget " << forget;
    }
}

TEST_F(ClipboardCmds, CopyPathIsNotMarkedOwn) {
    // Known contents go in first, so that a refused copyPath can be seen to leave them alone.
    board->declare({{platform::kPlainTextType, "before"}});
    const std::string p = folder / "a.md";
    // A path outside the window's folder is refused silently: despite its id, the message gets no
    // reply, just like the accepted one below.
    EXPECT_EQ(repliesTo(*win, "{cmd: 'copyPath', id: 4, path: " + json(outside / "a.md").dump() + "}"), json::array());
    EXPECT_EQ(itemsOf(*board), json::array({{"text/plain;charset=utf-8", "before"}}));
    const auto before = FS::copyGeneration();
    EXPECT_EQ(repliesTo(*win, "{cmd: 'copyPath', id: 5, path: " + json(p).dump() + "}"), json::array());
    // The path is the only item, with no fingerprint beside it, which is why clipInfo then calls
    // it not internal.
    EXPECT_EQ(itemsOf(*board), json::array({{"text/plain;charset=utf-8", p}}));
    EXPECT_EQ(FS::copyGeneration(), before + 1);
    EXPECT_EQ(request(*win, "{cmd: 'clipInfo'}"), json({{"internal", false}, {"ext", nullptr}}));
}

// WebKit's own editing commands use the system clipboard.
class SystemClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        win = openTestWindow(app, folder.path());
        ASSERT_TRUE(win);
        // Focuses an editable element and selects all its text, so that WebKit's copy has
        // something to take and a paste replaces the whole of it.
        ASSERT_TRUE(pageCall(*win,
                             "const e = document.createElement('div');"
                             "e.id = 'ed'; e.contentEditable = 'true'; e.textContent = 'hello world';"
                             "document.body.appendChild(e); e.focus();"
                             "const r = document.createRange(); r.selectNodeContents(e);"
                             "getSelection().removeAllRanges(); getSelection().addRange(r);"
                             "return true;"));
    }
    // Turns the callback read into a direct answer by running the loop until it arrives. One type
    // is asked for, so the text is in got[0], empty if the clipboard has no plain text.
    std::optional<std::string> readPlain() {
        bool done = false;
        std::optional<std::string> out;
        platform::pasteboard().read({platform::kPlainTextType}, [&](std::vector<std::optional<std::string>> got) {
            out = got[0];
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }, 10s));
        return out;
    }

    TempDir folder;
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

TEST_F(SystemClipboard, CopyLandsWithTheOwnMark) {
    auto r = request(*win, "{cmd: 'editAction', name: 'copy'}");
    EXPECT_EQ(r, json(true));
    EXPECT_EQ(readPlain(), "copied");  // what the test page's copyOut answers
    bool done = false;
    json info;
    FS::clipInfo([&](bool own, json ext) {
        // A list that starts with a bool becomes a JSON array, here [own, ext], which the check
        // below relies on.
        info = {own, ext};
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }, 10s));
    EXPECT_EQ(info, json::array({true, nullptr}));
}

TEST_F(SystemClipboard, PageWithoutAnAnswerGetsWebKitsCopy) {
    // HTML without text does not count as an answer, so the selection is copied by WebKit instead.
    pageCall(*win, "oq.copyOut = () => ({html: '<b>no text</b>'}); return true;");
    // Known old text makes the change visible when WebKit's copy lands.
    FS::setClipboard("old");
    EXPECT_EQ(request(*win, "{cmd: 'editAction', name: 'copy'}"), json(true));
    // The command is answered before the copy is sure to have landed, so the clipboard is read
    // again until it changes.
    EXPECT_TRUE(spinUntil([&] { return readPlain() == "hello world"; }, 20s)) << readPlain().value_or("<none>");
}

TEST_F(SystemClipboard, PasteGoesToThePage) {
    FS::setClipboard("pasted");
    EXPECT_EQ(request(*win, "{cmd: 'editAction', name: 'paste'}"), json(true));
    // The paste also finishes after the reply. An exact match shows that it replaced the selected
    // "hello world" and was not added to it.
    EXPECT_TRUE(spinUntil([&] {
        auto r = evaluate(win->web(), "document.getElementById('ed').textContent", 5s);
        return r.ok && r.value == "pasted";
    }, 20s)) << evaluate(win->web(), "document.getElementById('ed').textContent").value;
}

}  // namespace
