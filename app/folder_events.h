// Watches one folder a window shows for changes behind the program's back.
//
// The watcher only remembers that something changed; the change monitor asks
// it once a second whether the folder's listing is worth computing again.
// GIO's directory monitors see only a folder's own entries, so the watcher
// monitors the folder, the writing folder (whose pins file enters every
// listing), their metadata folders, and the subfolders the listing showed at
// the last scan (followSubfolders). A watcher whose own folders cannot be
// monitored counts as changed at every check.
//
// Main thread only: monitors report on the main context they were made on.
#pragma once

#include "platform/gobject_ptr.h"

#include <gio/gio.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace platform {
class Clock;
}

class FolderEvents {
public:
    // Whether the application is active; asked at every consume().
    using ActiveFn = std::function<bool()>;

    // Folders whose listing went quiet this long are rescanned anyway while
    // the application is active.
    static constexpr double kPeriodicRescan = 30.0;
    // At most this many subfolders get monitors of their own; deeper trees
    // rely on the periodic rescan for the rest.
    static constexpr std::size_t kMaxSubfolders = 1024;

    // Starts watching `paths` (empty ones and repeats dropped). The first
    // consume() is always due.
    FolderEvents(const std::vector<std::string>& paths, platform::Clock& clock, ActiveFn active);
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // True when a rescan is due: something changed since the last granted
    // rescan, the watcher has no working monitor, or (while the application
    // is active) 30 s passed since the last one. Granting clears the change
    // mark and restarts the 30 s.
    bool consume();

    // Keeps monitors on exactly these subfolders (besides the watched paths).
    // A subfolder that cannot be monitored is left to the periodic rescan.
    void followSubfolders(const std::vector<std::string>& subfolders);

    // Every watched path has a monitor.
    bool hasStream() const { return stream_; }
    bool dirty() const { return dirty_; }
    std::size_t subfolderCount() const { return subfolders_.size(); }

private:
    platform::GRef<GFileMonitor> monitor(const std::string& path);
    static void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);

    platform::Clock& clock_;
    ActiveFn active_;
    bool stream_ = false;
    bool dirty_ = true;
    double last_ = -std::numeric_limits<double>::infinity();
    std::vector<platform::GRef<GFileMonitor>> own_;
    std::map<std::string, platform::GRef<GFileMonitor>> subfolders_;
};

// The subfolders a folder's listing shows, at any depth (hidden folders and
// "node_modules" left out, each folder once), at most `limit` of them. Runs
// on any thread.
std::vector<std::string> listedSubfolders(const std::string& folder, std::size_t limit);
