#include "platform/dispatch.h"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {

using Clock = std::chrono::steady_clock;

// Set once shutdown() has stopped the workers; afterwards work runs inline.
std::atomic<bool> stopped{false};

gboolean runTask(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
    delete static_cast<Task*>(data);
}

// Attaches a one-shot source to the default main context. The task is freed by
// the source's destroy notify, which runs on the main thread after dispatch.
void attach(GSource* source, Task task) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTask, new Task(std::move(task)), deleteTask);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

// ---------------------------------------------------------------------------
// Serial queues

class Serial final : public SerialQueue {
public:
    // A queue made after shutdown() gets no thread and runs its work inline.
    Serial(std::string label, bool stopped) : label_(std::move(label)), stopping_(stopped) {
        if (!stopped)
            thread_ = std::thread([this] { run(); });
    }

    const std::string& label() const override { return label_; }

    void async(Task task) override {
        {
            std::lock_guard guard(lock_);
            if (!stopping_) {
                tasks_.push_back(std::move(task));
                wake_.notify_one();
                return;
            }
        }
        task();
    }

    void sync(Task task) override {
        if (isCurrent()) {
            task();
            return;
        }
        // The waiter is released when the queued closure is destroyed: after it
        // ran, or when a stopping queue discards it.
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
        };
        struct Signal {
            std::shared_ptr<Done> d;
            ~Signal() {
                std::lock_guard g(d->m);
                d->done = true;
                d->cv.notify_all();
            }
        };
        auto done = std::make_shared<Done>();
        {
            std::lock_guard guard(lock_);
            if (!stopping_) {
                auto signal = std::make_shared<Signal>();
                signal->d = done;
                tasks_.push_back([task = std::move(task), signal = std::move(signal)] { task(); });
                wake_.notify_one();
            } else {
                done.reset();
            }
        }
        if (!done) {
            task();
            return;
        }
        std::unique_lock wait(done->m);
        done->cv.wait(wait, [&] { return done->done; });
    }

    bool isCurrent() const override { return std::this_thread::get_id() == threadId_.load(); }

    // True when the queue became empty and idle before the deadline.
    bool drain(Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        return idle_.wait_until(guard, deadline, [&] { return tasks_.empty() && !busy_; });
    }

    // Discards what is still queued and ends the thread. A closure still
    // running at the deadline is not waited for: its thread is left to finish
    // on its own (the queue object is never destroyed).
    void stop(Clock::time_point deadline) {
        std::deque<Task> dropped;
        bool finished;
        {
            std::unique_lock guard(lock_);
            stopping_ = true;
            dropped.swap(tasks_);
            wake_.notify_all();
            finished = idle_.wait_until(guard, deadline, [&] { return !busy_; });
        }
        // Destroyed outside the lock: a closure's destructor may post again.
        dropped.clear();
        if (!thread_.joinable())
            return;
        if (finished && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        else
            thread_.detach();
    }

private:
    void run() {
        threadId_ = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                break;
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
            guard.unlock();
            task();
            task = nullptr;
            guard.lock();
            busy_ = false;
            if (tasks_.empty() || stopping_)
                idle_.notify_all();
        }
        idle_.notify_all();
    }

    const std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

// Queues live for the whole process (never destroyed), so a reference handed
// out by serialQueue() stays valid and no thread object is left joinable at
// static destruction.
struct SerialRegistry {
    std::mutex lock;
    std::map<std::string, Serial*> queues;
};

SerialRegistry& serials() {
    static auto* registry = new SerialRegistry;
    return *registry;
}

// ---------------------------------------------------------------------------
// The global pool: a fixed set of threads taking user-initiated work first,
// then default, then utility.

class Pool {
public:
    void post(QoS qos, Task task) {
        {
            std::lock_guard guard(lock_);
            if (!stopping_) {
                startLocked();
                queues_[index(qos)].push_back(std::move(task));
                ++pending_;
                wake_.notify_one();
                return;
            }
        }
        task();
    }

    std::size_t width() {
        std::lock_guard guard(lock_);
        startLocked();
        return std::max<std::size_t>(1, threads_.size());
    }

    bool drain(Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        return idle_.wait_until(guard, deadline, [&] { return pending_ == 0 && busy_ == 0; });
    }

    // As Serial::stop: queued work is discarded, running work is waited for
    // until the deadline, and threads still busy then are left to finish.
    void stop(Clock::time_point deadline) {
        std::vector<Task> dropped;
        std::vector<std::thread> threads;
        bool finished;
        {
            std::unique_lock guard(lock_);
            stopping_ = true;
            for (auto& q : queues_) {
                for (auto& t : q)
                    dropped.push_back(std::move(t));
                q.clear();
            }
            pending_ = 0;
            threads.swap(threads_);
            wake_.notify_all();
            finished = idle_.wait_until(guard, deadline, [&] { return busy_ == 0; });
        }
        dropped.clear();
        for (auto& t : threads) {
            if (finished && t.get_id() != std::this_thread::get_id())
                t.join();
            else
                t.detach();
        }
    }

private:
    static std::size_t index(QoS qos) {
        switch (qos) {
        case QoS::UserInitiated: return 0;
        case QoS::Default: return 1;
        case QoS::Utility: return 2;
        }
        return 1;
    }

    void startLocked() {
        if (!threads_.empty() || stopping_)
            return;
        const std::size_t n = std::max(2u, std::thread::hardware_concurrency());
        for (std::size_t i = 0; i < n; ++i)
            threads_.emplace_back([this] { run(); });
    }

    void run() {
        pthread_setname_np(pthread_self(), "oq.global");
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stopping_ || pending_ > 0; });
            if (stopping_)
                break;
            Task task;
            for (auto& q : queues_) {
                if (!q.empty()) {
                    task = std::move(q.front());
                    q.pop_front();
                    break;
                }
            }
            --pending_;
            ++busy_;
            guard.unlock();
            task();
            task = nullptr;
            guard.lock();
            --busy_;
            if (busy_ == 0 && (pending_ == 0 || stopping_))
                idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> queues_[3];
    std::size_t pending_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

Pool& pool() {
    static auto* p = new Pool;
    return *p;
}

}  // namespace

void main(Task task) {
    attach(g_idle_source_new(), std::move(task));
}

void after(double seconds, Task task) {
    // Rounded up so that a delay never ends early; NaN and negatives mean now.
    const double ms = std::ceil(seconds * 1000.0);
    const guint interval = ms > 0 ? static_cast<guint>(std::min(ms, double(G_MAXUINT))) : 0;
    attach(g_timeout_source_new(interval), std::move(task));
}

bool isMainThread() {
    // The process's first thread runs the GLib main loop.
    return gettid() == getpid();
}

void global(QoS qos, Task task) {
    pool().post(qos, std::move(task));
}

void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0)
        return;
    if (n == 1 || stopped.load()) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    // Indices are claimed one by one; helpers that start late find nothing
    // left, so the caller never waits for a helper that has not begun. That is
    // why this cannot deadlock when called from a pool thread.
    struct Shared {
        std::size_t n;
        const std::function<void(std::size_t)>* fn;
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::condition_variable cv;
        std::size_t finished = 0;

        void work() {
            std::size_t done = 0;
            for (std::size_t i; (i = next.fetch_add(1)) < n; ++done)
                (*fn)(i);
            if (done == 0)
                return;
            std::lock_guard g(m);
            finished += done;
            if (finished == n)
                cv.notify_all();
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->n = n;
    shared->fn = &fn;
    const std::size_t helpers = std::min(n - 1, pool().width());
    for (std::size_t i = 0; i < helpers; ++i)
        pool().post(QoS::UserInitiated, [shared] { shared->work(); });
    shared->work();
    std::unique_lock wait(shared->m);
    shared->cv.wait(wait, [&] { return shared->finished == n; });
}

SerialQueue& serialQueue(const std::string& label) {
    auto& reg = serials();
    std::lock_guard guard(reg.lock);
    auto& q = reg.queues[label];
    if (!q)
        q = new Serial(label, stopped.load());
    return *q;
}

void shutdown(double seconds) {
    if (stopped.exchange(true))
        return;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, seconds)));
    std::vector<Serial*> queues;
    {
        auto& reg = serials();
        std::lock_guard guard(reg.lock);
        for (auto& [label, q] : reg.queues)
            queues.push_back(q);
    }
    // Serial work (saves, history) first; then what the pool holds, which may
    // include closures that post to the serial queues again.
    for (auto* q : queues)
        q->drain(deadline);
    pool().drain(deadline);
    for (auto* q : queues)
        q->drain(deadline);
    // Running closures get a moment beyond the deadline to finish, so that a
    // zero bound still joins threads that are merely between two tasks.
    const auto grace = std::max(deadline, Clock::now() + std::chrono::milliseconds(100));
    for (auto* q : queues)
        q->stop(grace);
    pool().stop(grace);
}

}  // namespace platform::dispatch
