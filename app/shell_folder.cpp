// The writing folder and each window's folder: making a folder a window's
// (and the writing) folder, the folder and Markdown file choosers, and the
// way back to the default folder when a window's folder has vanished.
#include "app/shell.h"

#include "look/look_store.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/root.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"

namespace {

// The chooser's one chosen item as a path, or nothing (cancelled, or not a
// local file).
std::optional<std::string> chosenPath(GtkNativeDialog* dialog, int response) {
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    platform::GRef<GFile> file = platform::adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    platform::GCharPtr p(file ? g_file_get_path(file.get()) : nullptr);
    if (!p)
        return std::nullopt;
    return std::string(p.get());
}

// Shows a chooser modal to `host` (none: to nothing) and hands its answer to
// `done` once; the chooser is destroyed after that.
void runChooser(GtkFileChooserNative* chooser, GtkWindow* host,
                std::function<void(const std::optional<std::string>&)> done) {
    if (host)
        gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(chooser), host);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    using Done = std::function<void(const std::optional<std::string>&)>;
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            // Destroyed first: what `done` opens must not sit under a dying
            // modal dialog.
            std::optional<std::string> path = chosenPath(dialog, response);
            Done handler = std::move(*static_cast<Done*>(data));
            gtk_native_dialog_destroy(dialog);
            g_object_unref(dialog);
            handler(path);
        }),
        new Done(std::move(done)), [](gpointer d, GClosure*) { delete static_cast<Done*>(d); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    busy::track(G_OBJECT(chooser));
}

bool isShown(GtkWindow* w) {
    return w && gtk_widget_get_visible(GTK_WIDGET(w));
}

}  // namespace

void Shell::setFolder(const std::string& folder, DocWin& win, bool makeDefault) {
    setFolder(folder, &win, makeDefault);
}

void Shell::setFolder(const std::string& folder, DocWin* target, bool makeDefault) {
    authorize(folder, Grant::Dirs);
    if (makeDefault) {
        // With "--folder" the choice holds for this run only.
        if (!opts_.folder) {
            ud().set("folder", folder);
            if (auto mark = DocIO::bookmarkBase64(folder))
                ud().set("folderMark", *mark);
        }
        home_ = Home::State{folder, !FS::isDir(folder)};
        FS::setRoot(folder);
        LookStore::shared().setWritingFolder(folder);
    }
    noteRecentFolder(folder);
    buildMainMenu();
    DocWin* t = target ? target : currentDocWin();
    if (!t) {
        sendToReadyPages("void oq.listsChanged()");
        return;
    }
    auto keep = t->shared_from_this();
    t->folder = folder;
    // The window's own page hears of its new folder even before "ready", so
    // a page that is still setting up does not list the old one.
    t->call("oq.setFolder()");
    sendToReadyPages("void oq.listsChanged()", t);
}

void Shell::chooseFolderLater(DocWin& win, bool makeDefault) {
    chooseFolderLater(&win, makeDefault, nullptr);
}

void Shell::chooseFolderLater(DocWin* target, bool makeDefault, GtkWindow* host) {
    std::weak_ptr<DocWin> weak;
    if (target)
        weak = target->weak_from_this();
    platform::GRef<GtkWindow> keepHost = platform::GRef<GtkWindow>::ref(host);
    platform::dispatch::main([this, weak, makeDefault, keepHost] { chooseFolderPanel(weak, makeDefault, keepHost.get()); });
}

void Shell::chooseFolderPanel(const std::weak_ptr<DocWin>& target, bool makeDefault, GtkWindow* host) {
    auto t = target.lock();
    if (!host && t && t->host())
        host = t->host()->window();
    // A hidden host cannot carry the chooser, nor one that already carries
    // a modal window of ours: the chooser then stands on its own.
    if (!isShown(host) || busy::any())
        host = nullptr;
    if (host) {
        if (t && t->host() && t->host()->window() == host)
            bringToFront(*t);
        else
            gtk_window_present(host);
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        platform::tr("Choose Folder", "选择文件夹").c_str(), host, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        platform::tr("Choose", "选择").c_str(), nullptr);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    // Start where the writer is: the window's folder, else the writing
    // folder, else the home folder.
    std::string start = g_get_home_dir();
    for (const std::string& candidate : {t ? t->folder : std::string(), home().path})
        if (FS::isDir(candidate)) {
            start = candidate;
            break;
        }
    platform::GRef<GFile> startDir = platform::adoptGRef(g_file_new_for_path(start.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), startDir.get(), nullptr);
    runChooser(chooser, host, [this, target, makeDefault](const std::optional<std::string>& path) {
        folderPanelDone(path, target, makeDefault);
    });
}

void Shell::folderPanelDone(const std::optional<std::string>& path, const std::weak_ptr<DocWin>& target,
                            bool makeDefault) {
    if (!path)
        return;
    authorize(*path, Grant::Dirs);
    // A target closed while the chooser was up leaves the choice to the
    // current window.
    auto t = target.lock();
    setFolder(*path, t.get(), makeDefault);
}

void Shell::chooseFolder() {
    chooseFolderLater(currentDocWin(), true, nullptr);
}

void Shell::chooseFolderFromSettings(GtkWindow* settingsWindow) {
    chooseFolderLater(currentDocWin(), true, settingsWindow);
}

void Shell::resetMissingFolders() {
    // With "--folder" the run's writing folder, which a chosen default may
    // have replaced since the launch, while it is there; else (and when it
    // has vanished too) the default writing folder, made when missing as at
    // the launch. A window never trades one missing folder for another.
    std::string folder = opts_.folder ? home().path : std::string();
    if (folder.empty() || !FS::isDir(folder))
        folder = Home::defaultFolder();
    std::vector<std::shared_ptr<DocWin>> targets;
    for (const auto& w : wins)
        if (!FS::isDir(w->folder))
            targets.push_back(w);
    if (targets.empty())
        if (DocWin* c = currentDocWin())
            targets.push_back(c->shared_from_this());
    for (const auto& w : targets)
        setFolder(folder, w.get(), true);
}

void Shell::openFilePanel() {
    platform::dispatch::main([this] { runFilePanel(); });
}

void Shell::runFilePanel() {
    // The chooser stands on the current window only while a person can see
    // that window and no other modal window of ours is up.
    DocWin* c = currentDocWin();
    HostWindow* h = c ? c->host() : nullptr;
    GtkWindow* host = h && isShown(h->window()) && !h->isMinimized() && !busy::any() ? h->window() : nullptr;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(platform::tr("Open Markdown File", "打开 Markdown 文件").c_str(), host,
                                    GTK_FILE_CHOOSER_ACTION_OPEN, platform::tr("Open", "打开").c_str(), nullptr);
    platform::GRef<GtkFileFilter> filter = platform::adoptGRef(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), "Markdown");
    gtk_file_filter_add_suffix(filter.get(), "md");
    gtk_file_filter_add_suffix(filter.get(), "markdown");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter.get());
    runChooser(chooser, host, [this](const std::optional<std::string>& path) { filePanelDone(path); });
}

void Shell::filePanelDone(const std::optional<std::string>& path) {
    if (!path)
        return;
    authorize(*path, Grant::Paths);
    openFileIn(*path, nullptr, false, std::nullopt);
}
