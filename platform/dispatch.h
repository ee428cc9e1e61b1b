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

// Waits up to `seconds` for every serial queue to run what it holds, then
// stops all worker threads. Called once before the process exits.
void shutdown(double seconds);

}  // namespace platform::dispatch
