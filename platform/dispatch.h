// Where work runs.
//
// The main thread owns every window and all UI state; file work runs on worker
// threads and comes back through the main queue. Serial queues run their
// closures one at a time in order ("oq.save" for every document save,
// "oq.history" for every history write). Global queues share one bounded pool.
//
// Never wait on the main thread for a worker that itself waits for the main
// thread: sync() on a serial queue is for workers and for short, bounded work.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

using Task = std::function<void()>;

// Posts to the GLib main context. Always asynchronous, even when called on
// the main thread.
void main(Task task);

// Runs task on the main queue after the given number of seconds.
void after(double seconds, Task task);

// True on the thread that runs the default GLib main context.
bool isMainThread();

enum class QoS { UserInitiated, Default, Utility };

// Runs task on the global concurrent pool.
void global(QoS qos, Task task);

// Calls fn(i) for every i in [0, n), in parallel on the pool, and returns when
// all have finished. The calling thread takes part in the work.
void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn);

class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual const std::string& label() const = 0;
    virtual void async(Task task) = 0;
    // Runs task on the queue and waits for it. Called from the queue's own
    // thread it runs the task inline instead of deadlocking.
    virtual void sync(Task task) = 0;
    virtual bool isCurrent() const = 0;
};

// The process-wide serial queue with this label, made on first use.
SerialQueue& serialQueue(const std::string& label);

// Waits up to `seconds` for every serial queue and the global pool to run what
// they hold, then stops and joins every worker thread. Called once, on the main
// thread, before the process exits. Work posted to a serial queue or the pool
// afterwards runs at once on the calling thread, so nothing is lost late in
// quitting.
void shutdown(double seconds);

// Drops one reference on the main thread. Closures that hold a window run on
// workers; the window must never be destroyed there, so the last reference is
// handed to the main queue when it is dropped on any other thread.
template <typename T>
void releaseOnMain(std::shared_ptr<T> ref) {
    if (!ref || isMainThread())
        return;
    main([ref = std::move(ref)]() mutable { ref.reset(); });
}

// A reference to a main-thread object that a worker closure may carry: every
// copy lets go of its reference on the main thread (see releaseOnMain).
template <typename T>
class MainThreadHolder {
public:
    MainThreadHolder() = default;
    explicit MainThreadHolder(std::shared_ptr<T> ref) : ref_(std::move(ref)) {}
    MainThreadHolder(const MainThreadHolder&) = default;
    MainThreadHolder(MainThreadHolder&&) noexcept = default;
    MainThreadHolder& operator=(const MainThreadHolder& o) {
        if (this != &o) {
            releaseOnMain(std::move(ref_));
            ref_ = o.ref_;
        }
        return *this;
    }
    MainThreadHolder& operator=(MainThreadHolder&& o) noexcept {
        if (this != &o) {
            releaseOnMain(std::move(ref_));
            ref_ = std::move(o.ref_);
        }
        return *this;
    }
    ~MainThreadHolder() { releaseOnMain(std::move(ref_)); }

    // Only on the main thread: the object itself.
    const std::shared_ptr<T>& get() const { return ref_; }
    T* operator->() const { return ref_.get(); }
    explicit operator bool() const { return static_cast<bool>(ref_); }

private:
    std::shared_ptr<T> ref_;
};

}  // namespace platform::dispatch
