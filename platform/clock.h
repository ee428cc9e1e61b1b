// Time and timers behind one small interface, so that code with delays and
// repeating checks can be driven by a manual clock in tests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A scheduled closure. Cancelling it after it ran, or twice, does nothing.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    // Neither run nor cancelled yet.
    virtual bool pending() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual double now() const = 0;
    // Runs fn once after `seconds` (negative means at once, never inline).
    virtual std::shared_ptr<Timer> schedule(double seconds, std::function<void()> fn) = 0;
};

// The wall clock with timers on the GLib main loop. schedule() may be called
// from any thread and runs fn on the main thread; cancel() on the main thread.
Clock& systemClock();

// A clock that moves only when told; for tests. Single-threaded.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1.7e9);
    ~ManualClock() override;

    double now() const override;
    std::shared_ptr<Timer> schedule(double seconds, std::function<void()> fn) override;

    // Moves time forward by `seconds`, running each closure that falls due in
    // the order of its time (ties in the order scheduled), with now() set to
    // that time. Closures scheduled meanwhile run too when they fall due.
    void advance(double seconds);
    // How many closures wait.
    std::size_t pendingCount() const;

    struct Entry;

private:
    double now_;
    unsigned long long seq_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace platform
