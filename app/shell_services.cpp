// What the pages ask of the application besides windows: moved and removed
// documents, changed lists, the download re-check.
#include "app/shell.h"

#include "app/change_monitor.h"

#include "platform/dispatch.h"
#include "store/docio.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/side_move.h"
#include "web/js_encode.h"
#include "window/access.h"
#include "window/doc_win.h"

void Shell::sendToReadyPages(const std::string& script, const DocWin* except) {
    forEachReadyPage([&](DocWin& w) { w.push(script); }, except);
}

void Shell::recheckDownloadLater(const std::string& path, int attempt) {
    monitor_->recheckDownloadLater(path, attempt);
}

void Shell::pathGone(const std::string& path) {
    FS::pinsFollowMove(path, "");
    sendToReadyPages("oq.pathGone(" + jsString(path) + ")");
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::pathMoved(const std::string& oldPath, const std::string& newPath) {
    const std::string oldKey = Paths::key(oldPath);
    if (authorizedPaths.count(oldKey))
        authorize(newPath, Grant::Paths);
    if (authorizedDirs.count(oldKey))
        authorize(newPath, Grant::Dirs);
    FS::historyQueue().sync([&] { FS::moveHistory(oldPath, newPath); });
    FS::moveBookkeeping(oldPath, newPath);
    FS::pinsFollowMove(oldPath, newPath);
    // The item itself and everything below a moved folder; the texts are
    // compared as they were stored, the way the page and the store name them.
    auto follow = [&](const std::string& p) -> std::optional<std::string> {
        if (p == oldPath)
            return newPath;
        if (p.size() > oldPath.size() && p.compare(0, oldPath.size(), oldPath) == 0 && p[oldPath.size()] == '/')
            return newPath + p.substr(oldPath.size());
        return std::nullopt;
    };
    const std::string moved = "oq.pathMoved(" + jsString(oldPath) + ", " + jsString(newPath) + ")";
    // The window's document changes only when its page reports it with
    // "doc"; the watch moves now, so the next check looks at the right file.
    for (const auto& w : std::vector(wins)) {
        w->push(moved);
        if (w->watched)
            if (auto to = follow(*w->watched)) {
                w->watched = *to;
                w->watchMark = DocIO::bookmarkBase64(*to);
                w->watchReached = reachedPath(*to);
            }
    }
    auto files = recentFiles();
    bool changed = false;
    for (auto& f : files)
        if (auto to = follow(f)) {
            f = *to;
            changed = true;
        }
    if (changed) {
        ud().set("recentFiles", files);
        menuDirty = true;
    }
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::broadcastListsChanged(DocWin& except) {
    sendToReadyPages("void oq.listsChanged()", &except);
}
