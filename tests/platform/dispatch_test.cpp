#include "platform/clock.h"
#include "platform/dispatch.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace dispatch = platform::dispatch;

namespace {

// Runs the default main context until pred holds; false after a generous
// safety limit so that a broken hop fails instead of hanging the run.
template <typename Pred>
bool spinUntil(Pred pred) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A one-way gate: wait() blocks until open().
class Gate {
public:
    void open() {
        std::lock_guard g(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock g(m_);
        cv_.wait(g, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(SerialQueue, RunsOneAtATimeInOrderFromEveryProducer) {
    auto& q = dispatch::serialQueue("test.order");
    EXPECT_EQ(q.label(), "test.order");
    EXPECT_EQ(&q, &dispatch::serialQueue("test.order"));

    constexpr int producers = 4, perProducer = 2000;
    std::vector<int> seen;  // touched only on the queue
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                q.async([&, p, i] {
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    seen.push_back(p * perProducer + i);
                    inside.fetch_sub(1);
                });
                // Load on the pool at the same time.
                if (i % 100 == 0)
                    dispatch::global(dispatch::QoS::Utility, [] {});
            }
        });
    }
    for (auto& t : threads)
        t.join();
    q.sync([] {});

    ASSERT_EQ(seen.size(), std::size_t(producers * perProducer));
    EXPECT_FALSE(overlapped);
    // Each producer's closures ran in the order it queued them.
    std::vector<int> last(producers, -1);
    for (int v : seen) {
        int p = v / perProducer, i = v % perProducer;
        EXPECT_GT(i, last[p]);
        last[p] = i;
    }
}

TEST(SerialQueue, SyncWaitsAndRunsInlineOnItsOwnThread) {
    auto& q = dispatch::serialQueue("test.sync");
    auto& other = dispatch::serialQueue("test.sync.other");
    EXPECT_FALSE(q.isCurrent());

    // sync waits for work queued before it.
    std::vector<int> order;
    q.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        order.push_back(1);
    });
    q.sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // From the queue's own thread (also nested), sync runs at once.
    bool current = false, nested = false, crossed = false;
    q.sync([&] {
        current = q.isCurrent() && !other.isCurrent();
        q.sync([&] {
            q.sync([&] { nested = true; });
            // Another queue is waited for normally.
            other.sync([&] { crossed = other.isCurrent() && !q.isCurrent(); });
        });
    });
    EXPECT_TRUE(current);
    EXPECT_TRUE(nested);
    EXPECT_TRUE(crossed);
}

TEST(MainQueue, AlwaysAsynchronousAndOnTheMainThread) {
    ASSERT_TRUE(dispatch::isMainThread());

    // Posted from the main thread: not run before the caller returns.
    std::vector<int> order;
    dispatch::main([&] { order.push_back(1); });
    dispatch::main([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    order.push_back(0);
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // Posted from a worker: runs on the main thread.
    std::atomic<bool> done{false}, workerSawMain{true};
    bool onMain = false;
    dispatch::serialQueue("test.hop").async([&] {
        workerSawMain = dispatch::isMainThread();
        dispatch::main([&] {
            onMain = dispatch::isMainThread();
            done = true;
        });
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_FALSE(workerSawMain);
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, AfterRunsInOrderOfDelay) {
    std::vector<char> order;
    dispatch::after(0.06, [&] { order.push_back('c'); });
    dispatch::after(0.02, [&] { order.push_back('b'); });
    dispatch::after(-1, [&] { order.push_back('a'); });
    dispatch::after(0.02, [&] { order.push_back('B'); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'B', 'c'}));
}

TEST(GlobalPool, UserInitiatedWorkGoesAheadOfUtility) {
    const std::size_t width = std::max(2u, std::thread::hardware_concurrency());
    const auto w = static_cast<std::ptrdiff_t>(width);
    // Every pool thread but one is held for the whole test, so the order in
    // which the last one takes queued work is the pool's choice alone.
    Gate hold;
    Gate release;
    std::latch blocked(w);
    std::latch held(w - 1);
    std::latch finished(5);
    for (std::size_t i = 0; i + 1 < width; ++i)
        dispatch::global(dispatch::QoS::Utility, [&] {
            blocked.count_down();
            hold.wait();
            held.count_down();
        });
    dispatch::global(dispatch::QoS::Utility, [&] {
        blocked.count_down();
        release.wait();
        finished.count_down();
    });
    blocked.wait();  // every pool thread is busy now

    std::mutex m;
    std::vector<char> order;
    for (int i = 0; i < 2; ++i)
        dispatch::global(dispatch::QoS::Utility, [&] {
            std::lock_guard g(m);
            order.push_back('u');
            finished.count_down();
        });
    dispatch::global(dispatch::QoS::Default, [&] {
        std::lock_guard g(m);
        order.push_back('d');
        finished.count_down();
    });
    dispatch::global(dispatch::QoS::UserInitiated, [&] {
        std::lock_guard g(m);
        order.push_back('U');
        finished.count_down();
    });
    release.open();
    finished.wait();
    hold.open();
    held.wait();
    EXPECT_EQ(order, (std::vector<char>{'U', 'd', 'u', 'u'}));
}

TEST(ConcurrentPerform, CoversEveryIndexOnceAlsoNestedInsidePoolThreads) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> hits(n);
        dispatch::concurrentPerform(n, [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(hits[i].load(), 1) << "n=" << n << " i=" << i;
    }

    // Every pool thread fans out at once, and each fan-out nests another: all
    // pool threads are then busy callers, which must still finish.
    const std::size_t width = std::max(2u, std::thread::hardware_concurrency());
    constexpr std::size_t outer = 16, inner = 50;
    std::vector<std::atomic<int>> hits(width * outer * inner);
    std::latch done(static_cast<std::ptrdiff_t>(width));
    for (std::size_t w = 0; w < width; ++w)
        dispatch::global(dispatch::QoS::Default, [&, w] {
            dispatch::concurrentPerform(outer, [&](std::size_t o) {
                dispatch::concurrentPerform(inner, [&](std::size_t i) {
                    hits[(w * outer + o) * inner + i].fetch_add(1);
                });
            });
            done.count_down();
        });
    done.wait();
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](auto& h) { return h.load() == 1; }));
}

struct Window {
    std::thread::id* destroyedOn;
    ~Window() { *destroyedOn = std::this_thread::get_id(); }
};

TEST(ReleaseOnMain, LastReferenceDroppedOnAWorkerDiesOnTheMainThread) {
    std::thread::id destroyedOn;
    std::atomic<bool> workerDone{false};
    {
        auto win = std::make_shared<Window>(Window{&destroyedOn});
        dispatch::MainThreadHolder<Window> held(win);
        win.reset();
        dispatch::serialQueue("test.release").async([held, &workerDone] { workerDone = true; });
        held = {};
    }
    // The closure, and with it the last reference, goes away on the worker.
    ASSERT_TRUE(spinUntil([&] { return workerDone.load(); }));
    ASSERT_TRUE(spinUntil([&] { return destroyedOn != std::thread::id{}; }));
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());

    // Dropped on the main thread itself, it goes at once.
    std::thread::id direct;
    dispatch::releaseOnMain(std::make_shared<Window>(Window{&direct}));
    EXPECT_EQ(direct, std::this_thread::get_id());
}

TEST(ManualClock, RunsDueClosuresInTimeOrderAndHonoursCancel) {
    platform::ManualClock clock(1000);
    std::vector<std::pair<char, double>> ran;
    auto note = [&](char c) { return [&, c] { ran.emplace_back(c, clock.now()); }; };

    clock.schedule(3, note('c'));
    auto b = clock.schedule(1, note('b'));
    auto x = clock.schedule(2, note('x'));
    clock.schedule(1, [&] {
        ran.emplace_back('B', clock.now());
        // Scheduled while advancing and due within it: runs in this advance.
        clock.schedule(0.5, note('n'));
    });
    x->cancel();
    x->cancel();
    EXPECT_FALSE(x->pending());
    EXPECT_TRUE(b->pending());
    EXPECT_EQ(clock.pendingCount(), 3u);

    clock.advance(2.5);
    EXPECT_EQ(clock.now(), 1002.5);
    using P = std::pair<char, double>;
    EXPECT_EQ(ran, (std::vector<P>{{'b', 1001}, {'B', 1001}, {'n', 1001.5}}));
    EXPECT_FALSE(b->pending());
    b->cancel();  // after it ran: nothing

    clock.advance(10);
    EXPECT_EQ(ran.back(), (P{'c', 1003}));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(SystemClock, TimersRunOnTheMainLoopAndCancelFreesTheClosure) {
    auto& clock = platform::systemClock();
    const double t0 = clock.now();
    EXPECT_GT(t0, 1.6e9);

    std::vector<int> ran;
    auto keep = std::make_shared<int>(0);
    std::weak_ptr<int> watch = keep;
    auto cancelled = clock.schedule(0.01, [&ran, keep] { ran.push_back(2); });
    keep.reset();
    auto fired = clock.schedule(0.02, [&] { ran.push_back(1); });
    EXPECT_TRUE(ran.empty());
    cancelled->cancel();
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(spinUntil([&] { return !fired->pending(); }));
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_GE(clock.now(), t0);
}

}  // namespace
