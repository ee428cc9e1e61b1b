// Opening documents and folders: focus the window that shows the document,
// load it into an empty window, or open a tab or a window for it.
#include "app/shell.h"

#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "web/js_encode.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <charconv>

namespace {

std::string intText(long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

DocWin* Shell::windowShowing(const std::string& path) const {
    // A window still loading counts with the document it was made for, so
    // one document never gets two pages that overwrite each other.
    const std::string key = Paths::key(path);
    for (const auto& w : wins)
        if (const auto& shown = w->document(); shown && Paths::key(*shown) == key)
            return w.get();
    return nullptr;
}

void Shell::openFile(const std::string& path, DocWin& requester, bool tab,
                     const std::optional<std::vector<long long>>& selection) {
    openFileIn(path, &requester, tab, selection);
}

void Shell::openFileInNewWindow(const std::string& path, DocWin& requester,
                                const std::optional<std::vector<long long>>& selection) {
    openFileIn(path, &requester, false, selection, true);
}

DocWin* Shell::openFileIn(const std::string& path, DocWin* target, bool tab,
                          const std::optional<std::vector<long long>>& selection, bool ownWindow) {
    // Only a regular file is a document; a folder granted as one would make
    // the folder around it reachable.
    if (!FS::isFile(path))
        return nullptr;
    if (DocWin* w = windowShowing(path)) {
        auto keep = w->shared_from_this();
        bringToFront(*w);
        if (selection && selection->size() == 2)
            w->call("oq.selectRange(" + intText((*selection)[0]) + ", " + intText((*selection)[1]) + ")");
        return w;
    }

    std::shared_ptr<DocWin> t;
    if (target)
        t = target->shared_from_this();
    else if (DocWin* c = currentDocWin())
        t = c->shared_from_this();

    if (ownWindow && t) {
        authorize(t->folder, Grant::Dirs);
        authorize(path, Grant::Paths);
        auto d = makeWindow(t->folder, path, false, std::nullopt, selection);
        cascade(*d, t.get());
        followUp();
        bringToFront(*d);
        return d.get();
    }
    if (!t) {
        const std::string folder = home().path;
        authorize(folder, Grant::Dirs);
        authorize(path, Grant::Paths);
        auto d = makeWindow(folder, path, false, std::nullopt, selection);
        cascade(*d, nullptr);
        followUp();
        bringToFront(*d);
        return d.get();
    }
    // A window whose page has not yet taken the document it was made for
    // counts as showing it: a second file must not replace the first.
    const bool showsDocument = t->document().has_value();
    if (tab || (!target && showsDocument)) {
        bringToFront(*t);
        authorize(t->folder, Grant::Dirs);
        authorize(path, Grant::Paths);
        auto d = makeWindow(t->folder, path, false, std::nullopt, selection);
        placeAsTab(*d, *t);
        followUp();
        bringToFront(*d);
        return d.get();
    }
    bringToFront(*t);
    if (t->ready) {
        nlohmann::json sel = selection ? nlohmann::json(*selection) : nlohmann::json::array();
        t->call("oq.openPath(" + jsString(path) + ", " + jsonText(sel) + ")");
    } else {
        t->initOpen = path;
    }
    return t.get();
}

void Shell::handOver(const std::vector<std::string>& paths) {
    if (didStart_)
        openURLs(paths);
    else
        pendingURLs_.insert(pendingURLs_.end(), paths.begin(), paths.end());
}

void Shell::openURLs(const std::vector<std::string>& paths) {
    // The window that took the last item ends in front. The application's
    // list of windows names a newly presented window only once the window
    // manager has focused it, so the current window cannot tell which.
    std::shared_ptr<DocWin> last;
    for (const auto& p : paths) {
        if (FS::isDir(p)) {
            authorize(p, Grant::Dirs);
            std::shared_ptr<DocWin> same;
            for (const auto& w : wins)
                if (w->folder == p) {
                    same = w;
                    break;
                }
            DocWin* c = currentDocWin();
            if (same) {
                last = same;
                bringToFront(*same);
            } else if (c && !c->path && c->ready) {
                last = c->shared_from_this();
                bringToFront(*c);
                setFolder(p, *c, false);
            } else {
                last = makeWindow(p, std::nullopt, false, std::nullopt, std::nullopt);
                cascade(*last, c);
                followUp();
            }
            noteRecentFolder(p);
            continue;
        }
        if (!p.empty() && p[0] == '/' && FS::isFile(p))
            authorize(p, Grant::Paths);
        if (DocWin* shown = openFileIn(p, nullptr, false, std::nullopt))
            last = shown->shared_from_this();
    }
    if (!last && gtkApp_ && !wins.empty())
        if (DocWin* c = currentDocWin())
            last = c->shared_from_this();
    if (last && owns(last.get()))
        bringToFront(*last);
    scheduleLaunchChecks();
}
