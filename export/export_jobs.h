// The exports that are running, for the program's quit: it waits for them
// and calls off what is still running after a while. Each export is one
// job from its start until its file is written or it has failed; while it
// runs, its document window shows its progress once it has taken a moment.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ExportJobs {

// A running export as its workers see it. Any thread.
class Job {
public:
    explicit Job(unsigned id) : id_(id) {}
    unsigned id() const { return id_; }
    // Called off: work not yet done is dropped.
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // The share of the work done (0 to 1); the indicator follows on the
    // main thread.
    void progress(double done);

private:
    friend void cancelAll();
    unsigned id_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> told_{-1};  // the last share told, in thousandths
};

// Main thread, as the rest. A new running export; its indicator, saying
// `text`, appears on overlay when the export runs long.
std::shared_ptr<Job> begin(GtkOverlay* overlay, const std::string& text);
// What calling the export off must do on the main thread (remove its
// temporary files, stop its view).
void onCancel(const Job& job, std::function<void()> cancel);
// The export has ended; its indicator goes.
void end(const Job& job);
// Called on the main thread, from a turn of its own, after an export ended
// (the one hook: a later call replaces it).
void onEnded(std::function<void()> hook);

std::size_t running();

// Calls every running export off.
void cancelAll();

// Calls then once no export runs, soon after the last one ends; exports
// still running after `limit` seconds are called off first.
void settle(double limit, std::function<void()> then);

}  // namespace ExportJobs
