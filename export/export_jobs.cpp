#include "export/export_jobs.h"

#include "export/export_progress.h"
#include "platform/diag.h"
#include "platform/dispatch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ExportJobs {

namespace {

struct Running {
    std::shared_ptr<Job> job;
    std::unique_ptr<ExportProgress> indicator;
    std::function<void()> cancel;
};

std::map<unsigned, Running>& jobs() {
    static std::map<unsigned, Running> running;
    return running;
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

std::shared_ptr<Job> begin(GtkOverlay* overlay, const std::string& text) {
    static unsigned serial = 0;
    auto job = std::make_shared<Job>(++serial);
    Running r;
    r.job = job;
    if (overlay)
        r.indicator = std::make_unique<ExportProgress>(overlay, text);
    jobs().emplace(job->id(), std::move(r));
    return job;
}

void onCancel(const Job& job, std::function<void()> cancel) {
    if (auto it = jobs().find(job.id()); it != jobs().end())
        it->second.cancel = std::move(cancel);
}

void onEnded(std::function<void()> hook) {
    endedHook() = std::move(hook);
}

void end(const Job& job) {
    jobs().erase(job.id());
    if (endedHook())
        platform::dispatch::main([] {
            if (auto& hook = endedHook())
                hook();
        });
    // After the caller's own work for the ending: a quit waiting for it goes
    // on from a turn of its own.
    if (jobs().empty() && !waiting().empty())
        platform::dispatch::main(wakeWaiting);
}

std::size_t running() {
    return jobs().size();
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
