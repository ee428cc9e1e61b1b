/*
 * Runs closures after a delay in two ways: as one-shot GLib timeout sources on the default main
 * context, and from a list that advance() works through. With GLib, the caller's handle and the
 * source's callback data share one timer, whose flag under a mutex decides whether firing or
 * cancelling came first. The manual list shares its entries with callers and erases finished ones
 * on a later pass of advance().
 */
#include "platform/clock.h"

#include "platform/gobject_ptr.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

double clampDelay(double seconds) {
    return seconds > 0 ? seconds : 0;  // also turns NaN into 0
}

class MainLoopTimer final : public Timer {
public:
    void cancel() override {
        GRef<GSource> source;
        {
            std::lock_guard guard(lock_);
            if (done_)
                return;
            done_ = true;
            // Taken out under the lock but destroyed after it: freeing the caller's closure may
            // run destructors that use this timer again, and the mutex is not recursive.
            source = std::move(source_);
        }
        // Frees the closure now rather than when the delay would have ended.
        if (source)
            g_source_destroy(source.get());
    }

    bool pending() const override {
        std::lock_guard guard(lock_);
        return !done_;
    }

    // Marks the timer as fired; false when it was cancelled first.
    bool fire() {
        std::lock_guard guard(lock_);
        if (done_)
            return false;
        done_ = true;
        source_.reset();
        return true;
    }

    void setSource(GRef<GSource> source) {
        std::lock_guard guard(lock_);
        if (!done_)
            source_ = std::move(source);
    }

private:
    mutable std::mutex lock_;
    bool done_ = false;
    GRef<GSource> source_;
};

// Owned by the source and freed with it, fired or not. It holds the timer, so the closure still
// runs when the caller drops the returned handle.
struct Firing {
    std::function<void()> fn;
    std::shared_ptr<MainLoopTimer> timer;
};

class SystemClock final : public Clock {
public:
    double now() const override { return static_cast<double>(g_get_real_time()) / 1e6; }

    std::shared_ptr<Timer> schedule(double seconds, std::function<void()> fn) override {
        auto timer = std::make_shared<MainLoopTimer>();
        // Rounded up so that a fraction never shortens the delay: 0.0015 s gives 2 ms. The cap
        // keeps the cast to guint in range, even for infinity.
        const double ms = std::ceil(clampDelay(seconds) * 1000.0);
        auto source = adoptGRef(g_timeout_source_new(static_cast<guint>(std::min(ms, double(G_MAXUINT)))));
        g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source.get(),
            [](gpointer data) -> gboolean {
                auto* f = static_cast<Firing*>(data);
                if (f->timer->fire())
                    f->fn();
                return G_SOURCE_REMOVE;
            },
            new Firing{std::move(fn), timer}, [](gpointer data) { delete static_cast<Firing*>(data); });
        timer->setSource(source);
        g_source_attach(source.get(), g_main_context_default());
        return timer;
    }
};

}  // namespace

Clock& systemClock() {
    // Never deleted, so the reference stays usable while statics are destroyed at exit.
    static auto* clock = new SystemClock;
    return *clock;
}

struct ManualClock::Entry final : Timer {
    double due = 0;
    unsigned long long seq = 0;
    std::function<void()> fn;
    bool done = false;

    void cancel() override {
        done = true;
        fn = nullptr;
    }
    bool pending() const override { return !done; }
};

ManualClock::ManualClock(double start) : now_(start) {}

ManualClock::~ManualClock() = default;

double ManualClock::now() const {
    return now_;
}

std::shared_ptr<Timer> ManualClock::schedule(double seconds, std::function<void()> fn) {
    auto e = std::make_shared<Entry>();
    e->due = now_ + clampDelay(seconds);
    e->seq = seq_++;
    e->fn = std::move(fn);
    entries_.push_back(e);
    return e;
}

// From 100, advance(10) with a closure due at 103 that reschedules itself 5 s ahead runs it at 103
// and 108 and leaves 113 waiting. Each round searches afresh, because a closure may add or cancel
// entries.
void ManualClock::advance(double seconds) {
    const double target = now_ + clampDelay(seconds);
    for (;;) {
        std::erase_if(entries_, [](const auto& e) { return e->done; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->seq < b->seq;
        });
        if (next == entries_.end() || (*next)->due > target)
            break;
        // Holds the entry itself, since a closure that schedules more can reallocate entries_ and
        // invalidate next.
        std::shared_ptr<Entry> e = *next;
        now_ = std::max(now_, e->due);
        // Moved out first, so a closure that cancels its own timer does not destroy itself while
        // running.
        auto fn = std::move(e->fn);
        e->done = true;
        if (fn)
            fn();
    }
    now_ = target;
}

// Cancelled entries stay listed until the next advance(), so they are filtered out here.
std::size_t ManualClock::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->done; }));
}

}  // namespace platform
