// shutdown() ends every worker of the process, so it has a program of its own.
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace dispatch = platform::dispatch;

namespace {

TEST(Shutdown, DrainsQueuedWorkAndDoesNotWaitForeverOnAStuckClosure) {
    auto& saves = dispatch::serialQueue("test.saves");
    auto& stuck = dispatch::serialQueue("test.stuck");

    std::vector<int> written;  // touched only on "test.saves"
    for (int i = 0; i < 20; ++i)
        saves.async([&written, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            written.push_back(i);
        });
    // Pool work that itself queues a save must get through as well.
    std::atomic<int> pooled{0};
    for (int i = 0; i < 10; ++i)
        dispatch::global(dispatch::QoS::Utility, [&] {
            pooled.fetch_add(1);
            saves.async([&written] { written.push_back(100); });
        });

    // A closure that only finishes after shutdown has returned. Its thread
    // outlives this test, so what it touches lives as long as the process.
    static std::mutex m;
    static std::condition_variable cv;
    static bool release = false;
    std::latch entered(1);
    stuck.async([&entered] {
        entered.count_down();
        std::unique_lock g(m);
        cv.wait(g, [] { return release; });
    });
    entered.wait();
    bool queuedBehindStuck = false;
    stuck.async([&] { queuedBehindStuck = true; });

    dispatch::shutdown(0.5);

    EXPECT_EQ(pooled.load(), 10);
    ASSERT_EQ(written.size(), 30u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(written[i], i);
    EXPECT_FALSE(queuedBehindStuck);

    // After shutdown, work runs on the caller instead of being lost.
    bool inline1 = false, inline2 = false, inline3 = false;
    saves.async([&] { inline1 = true; });
    dispatch::serialQueue("test.new").sync([&] { inline2 = true; });
    dispatch::global(dispatch::QoS::Default, [&] { inline3 = true; });
    EXPECT_TRUE(inline1 && inline2 && inline3);
    int sum = 0;
    dispatch::concurrentPerform(4, [&](std::size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum, 6);

    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
}

}  // namespace
