// Closing, minimising and full screen in a real window on the test page: the
// page's flush decides whether and when a window closes, the last window is
// minimised instead, and the full-screen notices reach the page intact.
#include "store/history.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/german_locale.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "window/app_delegate.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace testsupport;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class Closing : public ::testing::Test {
protected:
    // A window whose page has reported "ready", on a document of its own.
    std::shared_ptr<DocWin> openReady(const std::string& name) {
        const std::string doc = tmp / name;
        EXPECT_TRUE(writeFile(doc, "text of " + name));
        auto w = openTestWindow(app, tmp.path(), doc);
        if (!w)
            return nullptr;
        w->path = doc;
        pageCall(*w, "oq.post({cmd: 'ready'}); return true;");
        settle(*w);
        EXPECT_TRUE(w->ready);
        return w;
    }

    // How the test page answers its next flush.
    static void flushAnswers(DocWin& w, const std::string& behaviour) {
        pageCall(w, "oq.flushBehaviour = " + behaviour + "; return true;");
    }

    bool open(const std::shared_ptr<DocWin>& w) const {
        return std::find(app.wins.begin(), app.wins.end(), w) != app.wins.end();
    }

    int count(const std::string& call) const {
        return static_cast<int>(std::count(app.calls.begin(), app.calls.end(), call));
    }

    static size_t snapshots(const std::string& path) { return FS::historyList(path).size(); }

    TempDir tmp;
    FakeAppDelegate app;
};

TEST_F(Closing, APageThatRefusesKeepsItsWindowAndIsAskedAgain) {
    auto a = openReady("a.md");
    auto b = openReady("b.md");
    ASSERT_TRUE(a && b);
    flushAnswers(*a, "{mode: 'answer', value: false}");

    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !a->closing; }, 10s));
    EXPECT_TRUE(open(a));
    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !a->closing; }, 10s));
    EXPECT_TRUE(open(a));
    EXPECT_EQ(pageCalls(*a, "flush"), json::parse(R"([{"fn":"flush","args":[true]},{"fn":"flush","args":[true]}])"));

    // The tab's own close button: the tab view is answered each time, or it
    // would ignore the next request.
    HostWindow* host = a->host();
    ASSERT_NE(host, nullptr);
    for (int i = 0; i < 2; ++i) {
        adw_tab_view_close_page(host->tabView(), a->tabPage());
        ASSERT_TRUE(spinUntil([&] { return !a->closing; }, 10s));
        EXPECT_EQ(host->tabCount(), 1);
    }
    EXPECT_EQ(pageCalls(*a, "flush").size(), 4u);

    // Then the page agrees: the tab closes, its document is snapshotted and
    // can be reopened, and the session is saved for the window left.
    flushAnswers(*a, "{mode: 'answer', value: true}");
    adw_tab_view_close_page(host->tabView(), a->tabPage());
    ASSERT_TRUE(spinUntil([&] { return !open(a); }, 10s));
    EXPECT_EQ(a->tabPage(), nullptr);
    EXPECT_EQ(count("rememberClosed " + *a->path), 1);
    EXPECT_EQ(count("saveSession"), 1);
    EXPECT_EQ(snapshots(*a->path), 1u);
    EXPECT_EQ(b->host()->minimizeRequests(), 0);
}

TEST_F(Closing, APageThatNeverAnswersKeepsItsWindowOnceAndSaysSo) {
    auto a = openReady("a.md");
    auto b = openReady("b.md");
    ASSERT_TRUE(a && b);
    flushAnswers(*a, "{mode: 'never'}");
    const auto asked = Clock::now();
    a->closeRequested();
    // Asked again while the page flushes: the same wait goes on, and the
    // page is not asked twice.
    spinUntil([] { return false; }, 500ms);
    a->closeRequested();
    EXPECT_TRUE(open(a));
    EXPECT_TRUE(a->closing);
    // At the limit the window stays and names the document that may lose
    // text.
    ASSERT_TRUE(spinUntil([&] { return !a->closing; }, 15s));
    const double took = std::chrono::duration<double>(Clock::now() - asked).count();
    // The limit is 5 s, well past the page's own 2.4 s budget; the upper
    // bound leaves room for a loaded machine.
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 9.0);
    EXPECT_TRUE(open(a));
    EXPECT_NE(a->notice().find("“a.md” did not save in time"), std::string::npos) << a->notice();
    EXPECT_EQ(b->notice(), "");
    EXPECT_EQ(pageCalls(*a, "flush").size(), 1u);
    EXPECT_EQ(count("rememberClosed " + *a->path), 0);

    // Closed again, it goes at the limit.
    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !open(a); }, 15s));
    EXPECT_EQ(pageCalls(*a, "flush").size(), 2u);
    EXPECT_EQ(count("rememberClosed " + *a->path), 1);
    EXPECT_EQ(snapshots(*a->path), 1u);
    EXPECT_EQ(count("saveSession"), 1);
}

TEST_F(Closing, TheKeysOnTheirWayComeFirstAndAPageStillTakingThemKeepsItsWindowOnce) {
    auto a = openReady("a.md");
    auto b = openReady("b.md");
    ASSERT_TRUE(a && b);
    // Before it saves, the page waits for the key presses it was handed
    // (none here).
    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !open(a); }, 10s));
    const json calls = pageCalls(*a);
    std::vector<std::string> order;
    for (const auto& c : calls)
        if (c["fn"] == "keysIn" || c["fn"] == "flush")
            order.push_back(c["fn"].get<std::string>() + c["args"].dump());
    EXPECT_EQ(order, (std::vector<std::string>{"keysIn[0]", "flush[true]"}));

    // Keys still arriving at the page's limit: the window stays and says
    // so; asked again, it closes.
    pageCall(*b, "oq.keysAnswer = false; return true;");
    b->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !b->closing; }, 10s));
    EXPECT_TRUE(open(b));
    EXPECT_TRUE(pageCalls(*b, "flush").empty());
    EXPECT_NE(b->notice().find("“b.md” did not save in time"), std::string::npos) << b->notice();
    b->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return b->host()->minimizeRequests() == 1; }, 10s));
    EXPECT_EQ(pageCalls(*b, "flush").size(), 1u);
}

TEST_F(Closing, APageWhoseCountOfKeysKeepsRisingHoldsTheCloseUpNoLongerThanTheLimit) {
    auto a = openReady("a.md");
    auto b = openReady("b.md");
    ASSERT_TRUE(a && b);
    // Each time it is asked the page has seen a few more presses, never all.
    pageCall(*b, "let n = 0; Object.defineProperty(oq, 'keysAnswer', {configurable: true, get: () => "
                 "new Promise((r) => setTimeout(() => r(n += 3), 200))}); return true;");
    const auto asked = Clock::now();
    b->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !b->closing; }, std::chrono::seconds(static_cast<int>(kKeysLimit) + 30)));
    const double took = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_GE(took, kKeysLimit - 0.5);
    EXPECT_LT(took, kKeysLimit + 10);
    // The window stays and says so.
    EXPECT_TRUE(open(b));
    EXPECT_NE(b->notice().find("“b.md” did not save in time"), std::string::npos) << b->notice();
    // Each ask waited for the same presses: those handed before the request.
    const json asks = pageCalls(*b, "keysIn");
    ASSERT_GT(asks.size(), 2u);
    for (const auto& c : asks)
        EXPECT_EQ(c["args"], asks[0]["args"]);
}

TEST_F(Closing, TheLastWindowIsMinimisedAndALateAnswerChangesNothing) {
    auto a = openReady("a.md");
    ASSERT_TRUE(a);
    HostWindow* host = a->host();
    ASSERT_NE(host, nullptr);

    flushAnswers(*a, "{mode: 'answer', value: true}");
    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return host->minimizeRequests() == 1; }, 15s));
    EXPECT_TRUE(open(a));
    EXPECT_FALSE(a->closing);
    EXPECT_EQ(count("saveSession"), 1);
    EXPECT_EQ(snapshots(*a->path), 1u);

    // A close that answers after the time-out, and refuses then: the window
    // stays and says so at the limit.
    flushAnswers(*a, "{mode: 'delay', value: false, ms: 7000}");
    a->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return !a->closing; }, 15s));
    EXPECT_NE(a->notice(), "");
    // A new close starts before that late refusal arrives; the refusal
    // belongs to the old request and does not cancel the new one.
    flushAnswers(*a, "{mode: 'never'}");
    a->closeRequested();
    EXPECT_TRUE(a->closing);
    ASSERT_TRUE(spinUntil([&] { return host->minimizeRequests() == 2; }, 15s));
    EXPECT_TRUE(open(a));
    EXPECT_EQ(count("saveSession"), 2);
    // Nothing is put on the reopen list for a window that stays.
    for (const auto& c : app.calls)
        EXPECT_EQ(c.rfind("rememberClosed", 0), std::string::npos) << c;
}

TEST_F(Closing, APageThatIsNotReadyClosesAtOnceExceptInTheLastWindow) {
    const std::string doc = tmp / "n.md";
    ASSERT_TRUE(writeFile(doc, "n"));
    auto a = openTestWindow(app, tmp.path(), doc);
    ASSERT_TRUE(a);
    a->path = doc;
    ASSERT_FALSE(a->ready);
    // The only window stays, minimised, for its page to come up in.
    a->closeRequested();
    EXPECT_TRUE(open(a));
    EXPECT_EQ(a->host()->minimizeRequests(), 1);
    EXPECT_EQ(count("saveSession"), 1);

    auto b = openTestWindow(app, tmp.path(), doc);
    ASSERT_TRUE(b);
    b->closeRequested();
    EXPECT_FALSE(open(b));
    EXPECT_EQ(b->tabPage(), nullptr);
    EXPECT_EQ(count("saveSession"), 2);
    EXPECT_EQ(count("rememberClosed " + doc), 0);
    EXPECT_EQ(snapshots(doc), 0u);
}

TEST_F(Closing, MinimisingFlushesAReadyPage) {
    auto a = openReady("a.md");
    ASSERT_TRUE(a);
    a->minimized();
    ASSERT_TRUE(spinUntil([&] { return pageCalls(*a, "flush").size() == 1; }, 10s));
    EXPECT_EQ(pageCalls(*a, "flush"), json::parse(R"([{"fn":"flush","args":[]}])"));
}

// Full screen, under a locale whose decimal mark is a comma.
class FullScreen : public UnderGermanLocale<Closing> {};

TEST_F(FullScreen, TheWindowedFrameIsKeptAndRestored) {
    auto a = openReady("a.md");
    ASSERT_TRUE(a);
    const Rect windowed{100, 120, 800, 600};
    a->normalFrame = windowed;
    std::string lines;
    {
        StdoutCapture out;
        // The notice may come twice; moves in full screen do not count.
        a->fullScreenChanged(true);
        a->frameChanged();
        a->fullScreenChanged(true);
        EXPECT_EQ(a->normalFrame, windowed);
        a->fullScreenChanged(false);
        EXPECT_FALSE(a->fsTransition);
        EXPECT_EQ(a->normalFrame, windowed);
        lines = out.text();
    }
    settle(*a);
    // Back from full screen the page gets the buttons' position as measured.
    json want = json::parse(R"([{"fn":"setFull","args":[true]},{"fn":"setFull","args":[true]}])");
    want.push_back({{"fn", "setFull"}, {"args", {false, a->lights, 0}}});
    EXPECT_EQ(pageCalls(*a, "setFull"), want);
    EXPECT_EQ(lines,
              "FRAME enter-full: toolbar hidden, windowed frame kept {{100, 120}, {800, 600}}\n"
              "FRAME exit-full: saved {{100, 120}, {800, 600}}\n");
    EXPECT_GE(count("schedulePersist"), 1);
}

TEST_F(FullScreen, AFrameOffEveryScreenComesBackAsTheDefault) {
    auto a = openReady("a.md");
    ASSERT_TRUE(a);
    a->normalFrame = Rect{5000, 5000, 800, 600};
    std::string lines;
    {
        StdoutCapture out;
        a->fullScreenChanged(true);
        a->fullScreenChanged(false);
        lines = out.text();
    }
    const Rect expected = defaultWindowFrame(mainScreenVisibleFrame());
    EXPECT_EQ(a->normalFrame, expected);
    EXPECT_NE(lines.find("FRAME exit-full: default (saved off-screen) " + rectText(expected) + "\n"), std::string::npos)
        << lines;
}

TEST_F(FullScreen, ARequestNobodyGrantsFails) {
    // Without a window manager the window never enters full screen.
    auto a = openReady("a.md");
    ASSERT_TRUE(a);
    std::string lines;
    {
        StdoutCapture out;
        a->setFullScreen(true);
        EXPECT_TRUE(a->fsTransition);
        spinUntil([&] { return !a->fsTransition; }, 10s);
        lines = out.text();
    }
    EXPECT_FALSE(a->fsTransition);
    EXPECT_NE(lines.find("FRAME enter-full failed: toolbar back\n"), std::string::npos) << lines;
    settle(*a);
    EXPECT_EQ(pageCalls(*a, "setFull"), json::array());
}

}  // namespace
