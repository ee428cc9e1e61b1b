/*
 * Stands in for the application around real document windows: shell operations are appended to
 * calls as text, and most do nothing more, so a test can compare the lines in order. The
 * exceptions are setFolder and openWindow, which are recorded and also act on a window, and
 * pageMessage, pageLoading and sidebarLists, which reach the program's own code unrecorded.
 */
#include "tests/support/fake_app_delegate.h"

#include "bridge/page_commands.h"
#include "window/host_window.h"

namespace testsupport {

FakeAppDelegate::FakeAppDelegate() : FakeAppDelegate(platform::makeMemoryDefaults()) {}

// The base is built before the members, so *ud is read while ud still owns the object. The move
// then passes on only the pointer, and the defaults stay at the same address.
FakeAppDelegate::FakeAppDelegate(std::unique_ptr<platform::Defaults> ud)
    : AppDelegate(*ud), ownDefaults_(std::move(ud)) {}

// The windows are moved into a local list first, so a change to wins while one closes cannot upset
// the loop.
FakeAppDelegate::~FakeAppDelegate() {
    // Windows go before the defaults they read.
    auto list = std::move(wins);
    for (auto& w : list)
        if (w)
            w->close();
}

nlohmann::json FakeAppDelegate::sidebarLists(DocWin& win) {
    if (listsOverride)
        return *listsOverride;
    return AppDelegate::sidebarLists(win);
}

// Recorded, then carried out: the folder is authorized and stored in the window before the page is
// told. The script carries no folder name. A default folder /w is recorded as "setFolder /w
// default".
void FakeAppDelegate::setFolder(const std::string& folder, DocWin& win, bool makeDefault) {
    calls.push_back("setFolder " + folder + (makeDefault ? " default" : ""));
    authorize(folder, Grant::Dirs);
    win.folder = folder;
    win.push("oq.setFolder()");
}

void FakeAppDelegate::saveSession() { calls.push_back("saveSession"); }
void FakeAppDelegate::schedulePersist() { calls.push_back("schedulePersist"); }
void FakeAppDelegate::rememberClosed(const std::string& path) { calls.push_back("rememberClosed " + path); }
void FakeAppDelegate::buildMainMenu() { calls.push_back("buildMainMenu"); }

void FakeAppDelegate::recheckDownloadLater(const std::string& path, int attempt) {
    calls.push_back("recheckDownloadLater " + path + " " + std::to_string(attempt));
}

void FakeAppDelegate::pathGone(const std::string& path) { calls.push_back("pathGone " + path); }

void FakeAppDelegate::pathMoved(const std::string& oldPath, const std::string& newPath) {
    calls.push_back("pathMoved " + oldPath + " " + newPath);
}

void FakeAppDelegate::forgetRecentFile(const std::string& path) { calls.push_back("forgetRecentFile " + path); }
void FakeAppDelegate::addRecentFile(const std::string& path) { calls.push_back("addRecentFile " + path); }
void FakeAppDelegate::noteRecentFolder(const std::string& folder) { calls.push_back("noteRecentFolder " + folder); }
void FakeAppDelegate::broadcastListsChanged(DocWin&) { calls.push_back("broadcastListsChanged"); }

// Opens a real window on a new host. The selection is set and the window listed in wins before it
// is attached and presented. Folder /w with path /w/a.md is recorded as "openWindow /w /w/a.md".
std::shared_ptr<DocWin> FakeAppDelegate::openWindow(const OpenRequest& r) {
    calls.push_back("openWindow " + r.folder + (r.path ? " " + *r.path : "") + (r.blank ? " blank" : ""));
    std::optional<DocWin::Restore> restore;
    if (r.restore)
        restore = DocWin::Restore{r.restore->first, r.restore->second};
    auto dw = DocWin::create(*this, r.folder, r.path, r.blank, restore);
    dw->initSel = r.selection;
    wins.push_back(dw);
    HostWindow& host = HostWindow::create(nullptr);
    dw->attachTo(host);
    host.present();
    return dw;
}

void FakeAppDelegate::chooseFolderLater(DocWin&, bool makeDefault) {
    calls.push_back(std::string("chooseFolderLater") + (makeDefault ? " default" : ""));
}

void FakeAppDelegate::resetMissingFolders() { calls.push_back("resetMissingFolders"); }

// Only recorded; no file is opened. Selection values follow the tab flag, so {3, 7} gives
// "openFile /x.md tab=1 3 7".
void FakeAppDelegate::openFile(const std::string& path, DocWin&, bool tab,
                               const std::optional<std::vector<long long>>& selection) {
    std::string line = "openFile " + path + " tab=" + (tab ? "1" : "0");
    if (selection)
        for (auto v : *selection)
            line += " " + std::to_string(v);
    calls.push_back(line);
}

// The selection is left out of the record.
void FakeAppDelegate::openFileInNewWindow(const std::string& path, DocWin&,
                                          const std::optional<std::vector<long long>>&) {
    calls.push_back("openFileInNewWindow " + path);
}

void FakeAppDelegate::newTab() { calls.push_back("newTab"); }
void FakeAppDelegate::newWindow() { calls.push_back("newWindow"); }
void FakeAppDelegate::reopenClosed() { calls.push_back("reopenClosed"); }
void FakeAppDelegate::menuCommand(const std::string& command) { calls.push_back("menu " + command); }
void FakeAppDelegate::pageMessage(DocWin& win, const nlohmann::json& body) { runPageMessage(win, body); }
void FakeAppDelegate::pageLoading(DocWin& win) { win.prepareInit(); }

}  // namespace testsupport
