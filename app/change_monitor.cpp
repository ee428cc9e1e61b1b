/*
 * Polls on the main thread, comparing what is on disk with the stamps, marks and signatures kept
 * in each DocWin, and pushes scripts to the pages concerned. A tick checks the watched files
 * directly, then gathers the distinct folders of the ready pages and sends the changed ones to a
 * worker. Each result returns through folderScanned, which frees that folder for its next scan.
 * Callbacks that run later hold a weak copy of self_ and do nothing once it has expired.
 */
#include "app/change_monitor.h"

#include "app/shell.h"
#include "platform/cloud.h"
#include "platform/conflict_versions.h"
#include "platform/dispatch.h"
#include "store/dirwalk.h"
#include "store/docio.h"
#include "store/history.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/tree.h"
#include "web/js_encode.h"
#include "window/access.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <sys/stat.h>

#include <chrono>
#include <utility>

namespace {

// stat follows links, so a link whose target is missing counts as not existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part exactly as written: a moved file keeps the page's own
// form of its folder path (FS::parentPath would normalise it).
std::string parentOf(const std::string& path) {
    // "/notes/a.md" gives "/notes"; both "/a.md" and "a.md" give an empty string.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

double seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timePoint(double secs) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(secs)));
}

bool isMinimized(GtkWindow* window) {
    // A window has no surface before it is realized; it then counts as not minimized.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

}  // namespace

// Locking self_ yields the monitor's address but does not keep the monitor alive, so callbacks
// lock it and use it within one turn of the main thread.
ChangeMonitor::ChangeMonitor(Shell& shell) : shell_(shell), self_(std::make_shared<ChangeMonitor*>(this)) {}

ChangeMonitor::~ChangeMonitor() = default;

bool ChangeMonitor::applicationActive() const {
    GList* toplevels = gtk_window_list_toplevels();
    bool active = false;
    // A hidden window may keep its "active" flag until the focus moves on.
    for (GList* l = toplevels; l && !active; l = l->next)
        active = gtk_widget_get_mapped(GTK_WIDGET(l->data)) && gtk_window_is_active(GTK_WINDOW(l->data));
    g_list_free(toplevels);
    return active;
}

// Minimizing leaves a GTK window's visible flag set, so the surface state has to be asked as well.
bool ChangeMonitor::anyWindowVisible() const {
    for (const auto& w : shell_.wins)
        if (HostWindow* host = w->host())
            if (gtk_widget_get_visible(GTK_WIDGET(host->window())) && !isMinimized(host->window()))
                return true;
    return false;
}

// A skipped tick leaves the stored stamps as they were, so a file changed while no window was in
// view is noticed by the next tick that runs.
void ChangeMonitor::tick() {
    if (!applicationActive() && !anyWindowVisible())
        return;

    // These strong references keep each window alive, and the loop below valid, even if a check
    // alters shell_.wins.
    std::vector<std::shared_ptr<DocWin>> ready;
    for (const auto& w : shell_.wins)
        if (w && w->ready)
            ready.push_back(w);
    for (const auto& d : ready)
        // A file the program itself is writing is looked at once the save has
        // answered.
        if (d->isOpen() && d->watched && !shell_.isSaving(*d->watched)) {
            // Copied because the check takes the path by reference and must keep the old one even
            // if d.watched is changed meanwhile.
            const std::string watched = *d->watched;
            checkWatchedFile(*d, watched);
        }
    shell_.pushTabbed();

    std::set<std::string> folders;
    shell_.forEachReadyPage([&](DocWin& d) { folders.insert(d.folder); });
    // A folder no ready page shows any more loses its watcher.
    std::erase_if(folderEvents_, [&](const auto& entry) { return !folders.count(entry.first); });

    std::set<std::string> due = foldersNeedingRescan(folders);
    if (due.empty())
        return;
    // Marked before the work is queued, so the next tick cannot start a second scan of the same
    // folder.
    inFlight_.insert(due.begin(), due.end());
    scanFolders(due);
}

bool ChangeMonitor::folderNeedsScan(const std::string& folder) {
    // Returning before consume() leaves the watcher's mark alone, so a change that arrives during
    // a scan is still there to be picked up afterwards.
    if (inFlight_.count(folder))
        return false;
    auto& events = folderEvents_[folder];
    if (!events)
        // The writing folder too: its pins file enters every listing.
        events = std::make_unique<FolderEvents>(std::vector<std::string>{folder, FS::root()}, shell_.clock(),
                                                [this] { return applicationActive(); });
    return events->consume();
}

std::set<std::string> ChangeMonitor::foldersNeedingRescan(const std::set<std::string>& folders) {
    std::set<std::string> due;
    for (const auto& f : folders)
        if (folderNeedsScan(f))
            due.insert(f);
    return due;
}

// One worker block goes through the due folders in turn, but posts each result on its own, so a
// finished folder need not wait for a slow one. The root is read here and captured by value.
void ChangeMonitor::scanFolders(const std::set<std::string>& due) {
    std::weak_ptr<ChangeMonitor*> weak = self_;
    const std::string root = FS::root();
    platform::dispatch::global(platform::dispatch::QoS::Utility, [weak, due, root] {
        for (const auto& folder : due) {
            const std::int64_t signature = FS::folderTree(folder, false).signature;
            // The folders whose own changes the watcher must see next time:
            // the listed subfolders and the two metadata folders.
            std::vector<std::string> subfolders = listedSubfolders(folder, FolderEvents::kMaxSubfolders);
            for (const std::string& base : {folder, root}) {
                if (base.empty())
                    continue;
                const std::string meta = base + "/" + FS::metaDirName(base);
                if (isDirectory(meta))
                    subfolders.push_back(meta);
            }
            platform::dispatch::main([weak, folder, signature, subfolders = std::move(subfolders)] {
                if (auto self = weak.lock())
                    (*self)->folderScanned(folder, signature, subfolders);
            });
        }
    });
}

// The in-flight entry goes first and unconditionally: left behind, it would bar the folder from
// further scans. The watcher may have been dropped during the scan, hence find() and not
// operator[], which would insert an empty entry.
void ChangeMonitor::folderScanned(const std::string& folder, std::int64_t signature,
                                  const std::vector<std::string>& subfolders) {
    inFlight_.erase(folder);
    if (auto it = folderEvents_.find(folder); it != folderEvents_.end())
        it->second->followSubfolders(subfolders);
    shell_.forEachReadyPage([&](DocWin& d) {
        if (d.folder != folder || d.listSig == signature)
            return;
        d.listSig = signature;
        d.push("void oq.listChanged()");
    });
}

void ChangeMonitor::checkWatchedFile(DocWin& d, const std::string& watched) {
    const double m = DocIO::stampMTime(watched);
    // A stamp of 0 alone is not taken as a loss; the path must also fail exists().
    if (m == 0 && !exists(watched)) {
        if (d.watchGone)
            return;
        if (auto found = DocIO::movedDocument(d.watchMark, watched)) {
            // If Paths::same accepts both folders, watched "/n//a.md" and found "/n/b.md" give
            // "/n//b.md".
            std::string to = *found;
            // Keep the folder as the page wrote it when only the name changed.
            if (Paths::same(parentOf(to), parentOf(watched)))
                to = parentOf(watched) + "/" + FS::lastComponent(to);
            // Holds the window through pathMoved, since d is used again right after it.
            auto keep = d.shared_from_this();
            shell_.pathMoved(watched, to);
            // Taking the new file's stamp now keeps the next tick from reporting the move as an
            // outside save.
            d.watchedM = DocIO::stampMTime(to);
            return;
        }
        d.watchGone = true;
        d.push("oq.goneElsewhere(" + jsString(watched) + ")");
        return;
    }
    // Another program put a link in the document's place: from now on what
    // is typed is saved wherever the link leads. The writer hears of it once.
    if (const std::string reached = reachedPath(watched); reached != d.watchReached) {
        d.watchReached = reached;
        struct stat st {};
        // lstat looks at the path itself. When only a folder above it leads elsewhere, the new
        // target is remembered but the page is not told.
        if (::lstat(watched.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            d.push("oq.linked(" + jsString(watched) + ", " + jsString(reached) + ")");
    }
    // Any difference counts, not just a later time, so putting back an older copy is noticed too.
    if (m != d.watchedM) {
        d.watchedM = m;
        d.watchGone = false;
        // The mark is renewed so that a later search for a moved file starts from the file now at
        // this path.
        d.watchMark = DocIO::bookmarkBase64(watched);
        // Keys typed before the change was seen act on the text they were
        // typed in: the page takes the new text once they have reached it.
        d.push("void " + d.afterKeys("oq.external(" + jsString(watched) + ")"));
    }
    const double now = shell_.clock().now();
    // With the last check at 100.0, a tick at 105.0 is still too early and one at 106.0 passes.
    // The time is stored before the work is queued, so a slow queue does not gather a check from
    // every tick.
    if (now - seconds(d.conflictAt) > kConflictSpacing) {
        d.conflictAt = timePoint(now);
        std::weak_ptr<ChangeMonitor*> weak = self_;
        FS::historyQueue().async([weak, watched] {
            if (!resolveCloudConflicts(watched))
                return;
            platform::dispatch::main([weak, watched] {
                if (auto self = weak.lock())
                    (*self)->notifyConflict(watched);
            });
        });
    }
}

void ChangeMonitor::notifyConflict(const std::string& path) {
    const std::string script = "oq.conflict(" + jsString(path) + ")";
    shell_.forEachReadyPage([&](DocWin& d) { d.push(script); });
}

void ChangeMonitor::recheckDownloadLater(const std::string& path, int attempt) {
    std::weak_ptr<ChangeMonitor*> weak = self_;
    shell_.clock().schedule(kDownloadRecheck, [weak, path, attempt] {
        if (auto self = weak.lock())
            (*self)->notifyDownloaded(path, attempt);
    });
}

// Counting from attempt 0, the last check is attempt 240, about 120.5 s after the start; if the
// file is still not local then, polling ends without a message.
void ChangeMonitor::notifyDownloaded(const std::string& path, int attempt) {
    if (!DocIO::needsDownload(path)) {
        const std::string script = "oq.downloaded(" + jsString(path) + ")";
        shell_.forEachReadyPage([&](DocWin& d) { d.push(script); });
        return;
    }
    if (attempt < kDownloadChecks)
        recheckDownloadLater(path, attempt + 1);
}

std::vector<std::string> ChangeMonitor::watchedFolders() const {
    std::vector<std::string> out;
    for (const auto& [folder, events] : folderEvents_)
        out.push_back(folder);
    return out;
}

// The map keeps ownership: the pointer is valid only until a tick drops the folder.
const FolderEvents* ChangeMonitor::watcher(const std::string& folder) const {
    auto it = folderEvents_.find(folder);
    return it == folderEvents_.end() ? nullptr : it->second.get();
}

bool resolveCloudConflicts(const std::string& path) {
    if (!platform::cloud::provider().isUbiquitous(path))
        return false;
    platform::ConflictVersions& layer = platform::conflictVersions();
    const std::vector<platform::ConflictVersion> versions = layer.unresolved(path);
    if (versions.empty())
        return false;
    // Holds pointers into versions, which must therefore outlive this list unchanged.
    std::vector<std::pair<const platform::ConflictVersion*, std::string>> read;
    for (const auto& v : versions) {
        std::string bytes;
        if (FS::readRegularFile(v.contentPath, bytes))
            read.emplace_back(&v, std::move(bytes));
    }
    // Snapshots come before any markResolved call, so no version is marked while its bytes have
    // yet to be handed to the history.
    for (const auto& [v, bytes] : read)
        FS::writeSnapshot(path, bytes, true);
    for (const auto& [v, bytes] : read)
        layer.markResolved(path, *v);
    // A version that could not be read (not downloaded yet, say) stays for a
    // later check; dropping the other versions now would lose it.
    if (read.size() == versions.size())
        layer.removeOtherVersions(path);
    // With two of three versions readable, both are snapshotted and marked, removeOtherVersions is
    // skipped, and the result is still true.
    return !read.empty();
}
