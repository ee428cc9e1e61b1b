// The change monitor: once a second it looks at what changed behind the
// program's back and tells the pages that show it.
//
// - The file each ready page watches: an outside save ("oq.external"), a
//   move or rename found through the file's bookmark (the shell's pathMoved),
//   a loss ("oq.goneElsewhere", once), a symbolic link put in its place
//   ("oq.linked(path, target)", once per change of where it leads), and at
//   most every 5 s the sync service's conflict versions, kept as history
//   ("oq.conflict").
// - The folder of each ready page: a FolderEvents watcher marks it changed;
//   changed folders get their listing signature computed again on the utility
//   pool, one scan per folder at a time, and only pages whose signature
//   differs hear "void oq.listChanged()".
//
// Main thread only, except the scans and the conflict checks, which hand
// their results back to the main queue and find nothing when the monitor is
// gone by then.
#pragma once

#include "app/folder_events.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DocWin;
class Shell;

class ChangeMonitor {
public:
    explicit ChangeMonitor(Shell& shell);
    ~ChangeMonitor();
    ChangeMonitor(const ChangeMonitor&) = delete;
    ChangeMonitor& operator=(const ChangeMonitor&) = delete;

    // One turn of the one-second tick.
    void tick();

    // The watched file of a ready page: moved, gone, changed, conflicts.
    void checkWatchedFile(DocWin& d, const std::string& watched);
    // "oq.conflict(path)" to every ready page.
    void notifyConflict(const std::string& path);

    // A document the page read is still being downloaded: it is checked
    // again every 0.5 s, 241 times at most, and every ready page hears
    // "oq.downloaded(path)" once it is local.
    void recheckDownloadLater(const std::string& path, int attempt);
    void notifyDownloaded(const std::string& path, int attempt);

    // The folders that have a watcher now.
    std::vector<std::string> watchedFolders() const;
    const FolderEvents* watcher(const std::string& folder) const;
    // Folders whose scan is running.
    const std::set<std::string>& inFlightScans() const { return inFlight_; }

    // Minimum time between two conflict checks of one window.
    static constexpr double kConflictSpacing = 5.0;
    static constexpr double kDownloadRecheck = 0.5;
    static constexpr int kDownloadChecks = 240;

private:
    bool folderNeedsScan(const std::string& folder);
    std::set<std::string> foldersNeedingRescan(const std::set<std::string>& folders);
    void scanFolders(const std::set<std::string>& due);
    void folderScanned(const std::string& folder, std::int64_t signature, const std::vector<std::string>& subfolders);
    bool applicationActive() const;
    bool anyWindowVisible() const;

    Shell& shell_;
    std::map<std::string, std::unique_ptr<FolderEvents>> folderEvents_;
    std::set<std::string> inFlight_;
    // Work that finishes off the main thread finds the monitor through this;
    // it expires with the monitor.
    std::shared_ptr<ChangeMonitor*> self_;
};

// Keeps the sync service's conflict versions of the document as history
// snapshots and clears them. True when at least one version was read (the
// pages are then told). Runs on FS::historyQueue().
bool resolveCloudConflicts(const std::string& path);
