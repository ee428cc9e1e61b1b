/*
 * Turns the events of many directory monitors into one flag, dirty_, which consume() trades for a
 * rescan. Monitors carry the object's address as signal data, so letting one go takes a disconnect
 * as well as a cancel. The constructor's monitors last as long as the object, while
 * followSubfolders() swaps its set at each call. listedSubfolders() walks the disk and touches
 * none of this state.
 */
#include "app/folder_events.h"

#include "platform/clock.h"
#include "store/dirwalk.h"

#include <algorithm>
#include <deque>

FolderEvents::FolderEvents(const std::vector<std::string>& paths, platform::Clock& clock, ActiveFn active)
    : clock_(clock), active_(std::move(active)) {
    std::vector<std::string> unique;
    for (const auto& p : paths)
        if (!p.empty() && std::find(unique.begin(), unique.end(), p) == unique.end())
            unique.push_back(p);
    // Without a usable path stream_ stays false, so consume() grants every time. One failure among
    // three paths does the same, though the two started monitors are kept.
    bool all = !unique.empty();
    for (const auto& p : unique) {
        if (auto m = monitor(p))
            own_.push_back(std::move(m));
        else
            all = false;
    }
    stream_ = all;
}

FolderEvents::~FolderEvents() {
    auto drop = [this](platform::GRef<GFileMonitor>& m) {
        g_signal_handlers_disconnect_by_data(m.get(), this);
        g_file_monitor_cancel(m.get());
    };
    for (auto& m : own_)
        drop(m);
    for (auto& [path, m] : subfolders_)
        drop(m);
}

platform::GRef<GFileMonitor> FolderEvents::monitor(const std::string& path) {
    platform::GRef<GFile> file = platform::adoptGRef(g_file_new_for_path(path.c_str()));
    platform::GErrorPtr error;
    platform::GRef<GFileMonitor> m = platform::adoptGRef(
        g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, error.out()));
    if (!m)
        return {};
    g_signal_connect(m.get(), "changed", G_CALLBACK(onChanged), this);
    return m;
}

void FolderEvents::onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    // Whatever happened, the listing may have changed.
    static_cast<FolderEvents*>(self)->dirty_ = true;
}

bool FolderEvents::consume() {
    const double now = clock_.now();
    // last_ starts at minus infinity, so before the first grant the elapsed time is infinite.
    // After a grant at 100.0, an active application gets the next periodic one from 130.0 on.
    const bool periodic = active_ && active_() && now - last_ >= kPeriodicRescan;
    if (stream_ && !periodic && !dirty_)
        return false;
    // Cleared here rather than after the rescan, so a change reported in between counts for the
    // next check.
    dirty_ = false;
    last_ = now;
    return true;
}

void FolderEvents::followSubfolders(const std::vector<std::string>& subfolders) {
    std::map<std::string, platform::GRef<GFileMonitor>> next;
    for (const auto& p : subfolders) {
        if (next.size() >= kMaxSubfolders)
            break;
        // A repeat must stop here: its first occurrence has already left subfolders_, so a second
        // monitor would be made, and emplace would drop it still connected.
        if (next.count(p))
            continue;
        if (auto it = subfolders_.find(p); it != subfolders_.end()) {
            next.emplace(p, std::move(it->second));
            subfolders_.erase(it);
        } else if (auto m = monitor(p)) {
            next.emplace(p, std::move(m));
        }
    }
    for (auto& [path, m] : subfolders_) {
        g_signal_handlers_disconnect_by_data(m.get(), this);
        g_file_monitor_cancel(m.get());
    }
    subfolders_ = std::move(next);
}

std::vector<std::string> listedSubfolders(const std::string& folder, std::size_t limit) {
    std::vector<std::string> out;
    // Keyed by id, not path: a folder reached by a second path is not listed or entered again, the
    // root included.
    FS::DirIDSet visited;
    if (auto id = FS::dirID(folder))
        visited.insert(*id);
    std::deque<std::string> queue{folder};
    // Breadth first: when the limit cuts the list, nearer folders win over deeper ones.
    while (!queue.empty() && out.size() < limit) {
        const std::string dir = std::move(queue.front());
        queue.pop_front();
        const int fd = dir == folder ? FS::openWalkRoot(dir) : FS::openDirAt(AT_FDCWD, dir);
        if (fd < 0)
            continue;
        std::vector<std::string> names;
        FS::forEachEntry(fd, [&](const FS::DirEntry& e) {
            // The same folders the sidebar lists.
            if (e.isDir && e.name[0] != '.' && e.name != "node_modules")
                names.emplace_back(e.name);
        });
        for (const auto& name : names) {
            const std::string child = dir + "/" + name;
            auto id = FS::dirID(child);
            if (!id || !visited.insert(*id).second)
                continue;
            out.push_back(child);
            queue.push_back(child);
            if (out.size() >= limit)
                break;
        }
    }
    return out;
}
