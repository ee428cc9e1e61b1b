// Off-main work for page commands: the answer comes on the main thread with
// the worker's value, a closed window gets none, and the window outlives the
// work even when it is closed meanwhile, then dies on the main thread.
#include "bridge/worker.h"
#include "platform/dispatch.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace testsupport;
using nlohmann::json;
namespace dispatch = platform::dispatch;

TEST(Worker, AnswersOnTheMainThreadWithTheWorkersValue) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);

    std::atomic<bool> workOnMain{true};
    bool answerOnMain = false;
    int got = 0;
    worker::offMain(
        *win, worker::onQueue("oq.save"),
        [&] {
            workOnMain = dispatch::isMainThread();
            return 41 + 1;
        },
        [&](DocWin&, int v) {
            answerOnMain = dispatch::isMainThread();
            got = v;
        });
    ASSERT_TRUE(spinUntil([&] { return got != 0; }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(answerOnMain);
    EXPECT_EQ(got, 42);
}

TEST(Worker, RepliesToTheRequestThroughThePage) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
    json body = {{"cmd", "x"}, {"id", 7}};
    PageRequest r{"x", 7, false, "", body};
    worker::answerLater(*win, r, worker::onPool(), [] { return json{{"n", 1}}; });
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& c : pageCalls(*win, "resolve"))
            if (c["args"] == json::array({7, {{"n", 1}}}))
                return true;
        return false;
    }));
}

TEST(Worker, ClosedWindowGetsNoAnswerButTheWorkIsDoneAndTheWindowDiesOnMain) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
    std::weak_ptr<DocWin> weak = win;

    std::atomic<bool> release{false};
    std::atomic<bool> worked{false};
    bool answered = false;
    worker::offMain(
        *win, worker::onPool(),
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            worked = true;
            return 0;
        },
        [&](DocWin&, int) { answered = true; });

    win->close();   // out of app.wins: the worker now holds the last reference
    win.reset();
    EXPECT_FALSE(weak.expired());
    release = true;
    ASSERT_TRUE(spinUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(worked);
    EXPECT_FALSE(answered);
}

}  // namespace
