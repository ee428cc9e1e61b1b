// The exports that are running, for the program's quit: it waits for them
// and calls off what is still running after a while. Each export is one
// job from the moment it is asked for until its file is written or it has
// failed; while it runs, its document window shows its progress once it has
// taken a moment.
//
// A window makes one export at a time: one asked for while another of the
// same window runs waits for it (and those before it) to end, and the
// running one's indicator says what comes next. Exports share the page that
// renders them and their memory; the writer still gets every file asked for,
// in the order asked.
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
    friend void cancel(unsigned id);
    friend void cancelAll();
    unsigned id_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> told_{-1};  // the last share told, in thousandths
};

// Main thread, as the rest. A new export of the window whose overlay is
// given: `start` (given the job) runs now when no export of that window
// runs, else once the ones asked for before it have ended (on a turn of the
// main loop of its own). While it runs its indicator, saying `text`, appears
// on overlay when it runs long, with a Cancel button that calls the export
// off when it is `cancellable`; while it waits, the running one's names it
// by `name`.
using Start = std::function<void(const std::shared_ptr<Job>&)>;
std::shared_ptr<Job> begin(GtkOverlay* overlay, const std::string& text, const std::string& name, Start start,
                           bool cancellable = false);
// Whether the export has started (it no longer waits for another).
bool started(const Job& job);
// What calling the export off must do on the main thread (remove its
// temporary files, stop its view).
void onCancel(const Job& job, std::function<void()> cancel);
// The export has ended; its indicator goes, and the next export of its
// window starts.
void end(const Job& job);
// Called on the main thread, from a turn of its own, after an export ended
// (the one hook: a later call replaces it).
void onEnded(std::function<void()> hook);

std::size_t running();

// Calls the export off: what it runs stops and its temporary files go.
void cancel(unsigned id);
// Calls every export off: the running ones stop, the waiting ones end as
// soon as their turn comes, without starting their work.
void cancelAll();

// Calls then once no export runs, soon after the last one ends; exports
// still running after `limit` seconds are called off first.
void settle(double limit, std::function<void()> then);

}  // namespace ExportJobs
