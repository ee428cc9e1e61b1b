#include "export/export_jobs.h"

#include "export/export_progress.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ExportJobs {

namespace {

struct Running {
    std::shared_ptr<Job> job;
    platform::GRef<GtkOverlay> overlay;  // whose window; may be none
    std::string text, name;
    Start start;  // until it has started
    bool started = false;
    bool cancellable = false;  // its indicator has a Cancel button
    std::unique_ptr<ExportProgress> indicator;
    std::function<void()> cancel;
};

// In the order asked for: the ids only grow.
std::map<unsigned, Running>& jobs() {
    static std::map<unsigned, Running> running;
    return running;
}

bool sameWindow(const Running& a, GtkOverlay* overlay) {
    return overlay && a.overlay.get() == overlay;
}

// What waits after the running export of a window, for its indicator.
void tellNext(GtkOverlay* overlay) {
    Running* now = nullptr;
    std::vector<std::string> names;
    for (auto& [id, r] : jobs()) {
        if (!sameWindow(r, overlay))
            continue;
        if (r.started)
            now = &r;
        else
            names.push_back(r.name);
    }
    if (!now || !now->indicator)
        return;
    std::string line;
    for (const std::string& n : names)
        line += (line.empty() ? "" : platform::tr(", ", "、")) + n;
    now->indicator->setNext(line.empty() ? line : platform::tr("Next: ", "接下来：") + line);
}

void startNow(Running& r, bool seen) {
    r.started = true;
    if (r.overlay) {
        std::function<void()> stop;
        if (r.cancellable)
            stop = [id = r.job->id()] { cancel(id); };
        r.indicator = std::make_unique<ExportProgress>(r.overlay.get(), r.text, std::move(stop));
        // One that waited was in sight already: it stays in sight.
        if (seen)
            r.indicator->show();
    }
    tellNext(r.overlay.get());
    // The start may end the export at once (and take r with it).
    auto start = std::move(r.start);
    r.start = nullptr;
    const std::shared_ptr<Job> job = r.job;
    if (start)
        start(job);
}

// The first export waiting for the window, if no other of it runs.
void startNext(GtkOverlay* overlay) {
    for (auto& [id, r] : jobs()) {
        if (!sameWindow(r, overlay))
            continue;
        if (!r.started)
            startNow(r, true);
        return;
    }
}

// Who waits for the last export to end.
std::vector<std::function<void()>>& waiting() {
    static std::vector<std::function<void()>> list;
    return list;
}

// Who hears of every export's end.
std::function<void()>& endedHook() {
    static std::function<void()> hook;
    return hook;
}

void wakeWaiting() {
    if (!jobs().empty())
        return;
    auto list = std::move(waiting());
    waiting().clear();
    for (auto& then : list)
        then();
}

}  // namespace

void Job::progress(double done) {
    const int thousandths = static_cast<int>(std::lround(std::clamp(done, 0.0, 1.0) * 1000));
    // One hop to the main thread, and one redraw of the window, per 2 %:
    // the bar moves visibly without drawing the window all the time.
    if (told_.exchange(thousandths, std::memory_order_relaxed) / 20 == thousandths / 20)
        return;
    platform::dispatch::main([id = id_, thousandths] {
        auto it = jobs().find(id);
        if (it != jobs().end() && it->second.indicator)
            it->second.indicator->set(thousandths / 1000.0);
    });
}

std::shared_ptr<Job> begin(GtkOverlay* overlay, const std::string& text, const std::string& name, Start start,
                           bool cancellable) {
    static unsigned serial = 0;
    auto job = std::make_shared<Job>(++serial);
    bool waits = false;
    for (const auto& [id, r] : jobs())
        waits = waits || sameWindow(r, overlay);
    Running& r = jobs()[job->id()];
    r.job = job;
    if (overlay)
        r.overlay = platform::GRef<GtkOverlay>::ref(overlay);
    r.text = text;
    r.name = name;
    r.start = std::move(start);
    r.cancellable = cancellable;
    if (waits)
        tellNext(overlay);
    else
        startNow(r, false);
    return job;
}

bool started(const Job& job) {
    auto it = jobs().find(job.id());
    return it == jobs().end() || it->second.started;
}

void onCancel(const Job& job, std::function<void()> cancel) {
    if (auto it = jobs().find(job.id()); it != jobs().end())
        it->second.cancel = std::move(cancel);
}

void onEnded(std::function<void()> hook) {
    endedHook() = std::move(hook);
}

void end(const Job& job) {
    auto it = jobs().find(job.id());
    if (it == jobs().end())
        return;
    platform::GRef<GtkOverlay> overlay = std::move(it->second.overlay);
    jobs().erase(it);
    if (endedHook())
        platform::dispatch::main([] {
            if (auto& hook = endedHook())
                hook();
        });
    // After the caller's own work for the ending, from a turn of its own:
    // the window's next export, or the quit waiting for the last one.
    if (overlay)
        platform::dispatch::main([overlay] { startNext(overlay.get()); });
    if (jobs().empty() && !waiting().empty())
        platform::dispatch::main(wakeWaiting);
}

std::size_t running() {
    return jobs().size();
}

void cancel(unsigned id) {
    auto it = jobs().find(id);
    if (it == jobs().end() || it->second.job->cancelled())
        return;
    it->second.job->cancelled_ = true;
    // The hook may end the export, and the entry with it.
    if (auto hook = std::move(it->second.cancel))
        hook();
}

void cancelAll() {
    std::vector<std::function<void()>> hooks;
    for (auto& [id, r] : jobs()) {
        r.job->cancelled_ = true;
        if (r.cancel)
            hooks.push_back(std::move(r.cancel));
    }
    for (auto& hook : hooks)
        hook();
}

void settle(double limit, std::function<void()> then) {
    if (jobs().empty()) {
        then();
        return;
    }
    waiting().push_back(std::move(then));
    platform::dispatch::after(limit, [] {
        if (jobs().empty())
            return;
        platform::diag::line("Quit: " + std::to_string(jobs().size()) + " export(s) still running were called off");
        cancelAll();
        // What is left in the list counts as ended now: the program goes on
        // quitting whether or not their last callbacks come.
        jobs().clear();
        wakeWaiting();
    });
}

}  // namespace ExportJobs
