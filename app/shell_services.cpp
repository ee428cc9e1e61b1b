// What the pages ask of the application besides windows: the folder of a
// window, the recent lists, moved and removed documents.
#include "app/shell.h"

#include "app/change_monitor.h"

#include "look/look_store.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/side_move.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"
#include "window/js_encode.h"

#include <sys/stat.h>

namespace {

constexpr size_t kRecentFiles = 12;
constexpr size_t kRecentFolders = 8;

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> stringList(const std::optional<nlohmann::json>& v) {
    std::vector<std::string> out;
    if (v && v->is_array())
        for (const auto& e : *v)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

}  // namespace

void Shell::sendToReadyPages(const std::string& script, const DocWin* except) {
    forEachReadyPage([&](DocWin& w) { w.push(script); }, except);
}

void Shell::setFolder(const std::string& folder, DocWin& win, bool makeDefault) {
    auto keep = win.shared_from_this();
    authorize(folder, Grant::Dirs);
    win.folder = folder;
    if (makeDefault) {
        if (!opts_.folder) {
            ud().set("folder", folder);
            if (auto mark = DocIO::bookmarkBase64(folder))
                ud().set("folderMark", *mark);
        }
        FS::setRoot(folder);
        home_ = Home::State{folder, !isDirectory(folder)};
        LookStore::shared().writingFolder = folder;
    }
    noteRecentFolder(folder);
    buildMainMenu();
    // The window's own page hears of its new folder even before "ready", so
    // a page that is still setting up does not list the old one.
    win.call("oq.setFolder()");
    sendToReadyPages("void oq.listsChanged()", &win);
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
            }
    }
    auto files = stringList(ud().get("recentFiles"));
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

void Shell::forgetRecentFile(const std::string& path) {
    const std::string key = Paths::key(path);
    auto files = stringList(ud().get("recentFiles"));
    std::erase_if(files, [&](const std::string& f) { return f == path || Paths::key(f) == key; });
    ud().set("recentFiles", files);
    menuDirty = true;
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::addRecentFile(const std::string& path) {
    auto files = stringList(ud().get("recentFiles"));
    if (!files.empty() && files.front() == path)
        return;
    const std::string key = Paths::key(path);
    std::erase_if(files, [&](const std::string& f) { return Paths::key(f) == key; });
    files.insert(files.begin(), path);
    if (files.size() > kRecentFiles)
        files.resize(kRecentFiles);
    ud().set("recentFiles", files);
    menuDirty = true;
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::noteRecentFolder(const std::string& folder) {
    auto folders = stringList(ud().get("recents"));
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentFolders)
        folders.resize(kRecentFolders);
    ud().set("recents", folders);
    menuDirty = true;
}

void Shell::broadcastListsChanged(DocWin& except) {
    sendToReadyPages("void oq.listsChanged()", &except);
}

void Shell::chooseFolderLater(DocWin& win, bool makeDefault) {
    std::weak_ptr<DocWin> weak = win.weak_from_this();
    platform::dispatch::main([this, weak, makeDefault] {
        auto w = weak.lock();
        if (!w)
            return;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            platform::tr("Choose Folder", "选择文件夹").c_str(), w->host() ? w->host()->window() : nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, platform::tr("Choose", "选择").c_str(), nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // Start where the writer is: the window's folder, else the writing
        // folder, else the home folder.
        std::string start = g_get_home_dir();
        for (const std::string& candidate : {w->folder, home().path})
            if (isDirectory(candidate)) {
                start = candidate;
                break;
            }
        platform::GRef<GFile> startDir = platform::adoptGRef(g_file_new_for_path(start.c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), startDir.get(), nullptr);
        struct Ctx {
            Shell* shell;
            std::weak_ptr<DocWin> win;
            bool makeDefault;
        };
        g_signal_connect_data(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                auto* ctx = static_cast<Ctx*>(data);
                if (response == GTK_RESPONSE_ACCEPT) {
                    platform::GRef<GFile> file =
                        platform::adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                    platform::GCharPtr p(file ? g_file_get_path(file.get()) : nullptr);
                    auto win = ctx->win.lock();
                    if (p && win)
                        ctx->shell->setFolder(p.get(), *win, ctx->makeDefault);
                }
                gtk_native_dialog_destroy(dialog);
                g_object_unref(dialog);
            }),
            new Ctx{this, weak, makeDefault}, [](gpointer d, GClosure*) { delete static_cast<Ctx*>(d); },
            GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        busy::track(G_OBJECT(chooser));
    });
}

void Shell::resetMissingFolders() {
    // With "--folder" the run's writing folder, which a chosen default may
    // have replaced since the launch.
    const std::string folder = opts_.folder ? home().path : Home::defaultFolder();
    std::vector<std::shared_ptr<DocWin>> targets;
    for (const auto& w : wins)
        if (!isDirectory(w->folder))
            targets.push_back(w);
    if (targets.empty())
        if (DocWin* c = currentDocWin())
            targets.push_back(c->shared_from_this());
    for (const auto& w : targets)
        setFolder(folder, *w, true);
}
