// The page commands that hand work to the application: the document a page
// shows, its look, opening a document, and new tabs and windows.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "look/look_store.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

void cmdDoc(DocWin& win, const PageRequest& r) {
    auto path = r.stringKey("path");
    if (path && !path->empty()) {
        // A document this window may not read is not taken, and nothing else
        // of the report is either. A document is a regular file: a folder
        // taken as one would open the pictures around it and land in the
        // recent files, which are granted again at the next start. The
        // document already shown may have gone meanwhile; its reports still
        // count.
        if (!win.isAllowed(*path))
            return;
        const bool shownAndGone =
            win.path && Paths::key(*win.path) == Paths::key(*path) && !FS::exists(*path);
        if (!shownAndGone && !FS::isFile(*path))
            return;
        win.path = *path;
        win.draftName.reset();
        win.app.addRecentFile(*path);
    } else {
        win.path.reset();
    }
    win.opening.reset();
    win.cursor = r.intKey("sel").value_or(0);
    win.scroll = r.numberKey("scroll").value_or(0);
    if (auto title = r.stringKey("title"))
        win.setTitle(title->empty() ? "noravi" : *title);
    win.app.schedulePersist();
    // Exports and sharing need a document on disk.
    win.app.menuStateChanged();
}

void cmdLook(DocWin&, const PageRequest& r) {
    auto key = r.stringKey("k");
    if (!key)
        return;
    std::optional<nlohmann::json> value;
    if (const auto* v = r.member("v"))
        value = *v;
    LookStore::shared().applyFromPage(*key, value);
}

void cmdOpen(DocWin& win, const PageRequest& r) {
    // Refused (false): the page reads the document itself and says why it
    // cannot show it.
    if (r.path.empty() || !win.isAllowed(r.path) || !FS::isFile(r.path)) {
        win.resolve(false, r.id, r.noReply);
        return;
    }
    std::optional<std::vector<long long>> sel;
    if (const auto* s = r.member("sel"); s && s->is_array()) {
        std::vector<long long> v;
        for (const auto& e : *s)
            if (auto i = jsonInt(e))
                v.push_back(*i);
        sel = std::move(v);
    }
    if (r.boolKey("window").value_or(false))
        win.app.openFileInNewWindow(r.path, win, sel);
    else
        win.app.openFile(r.path, win, r.boolKey("tab").value_or(false), sel);
    win.resolve(true, r.id, r.noReply);
}

void cmdOpenFolderWindow(DocWin& win, const PageRequest& r) {
    // The new window's folder is granted to every window and kept among the
    // recent folders, so only a folder this window may already reach (or
    // the folder of a granted file) becomes one.
    if (!win.isAllowed(r.path) && !win.app.isParentOfAuthorizedPath(r.path))
        return;
    if (!FS::isDir(r.path))
        return;
    AppDelegate::OpenRequest req;
    req.folder = r.path;
    req.blank = true;
    win.app.openWindow(req);
    win.app.noteRecentFolder(r.path);
}

void cmdNewTab(DocWin& win, const PageRequest&) {
    win.app.newTab();
}

void cmdNewWindow(DocWin& win, const PageRequest&) {
    win.app.newWindow();
}

void cmdReopen(DocWin& win, const PageRequest&) {
    win.app.reopenClosed();
}
