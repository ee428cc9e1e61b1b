// The page commands about the window's folder and the recent list: forget a
// recent document, switch the window's folder (given, chosen in a panel, or
// the default one), and show an item in the file manager.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/file_manager.h"
#include "store/fileio.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

void cmdRecentRemove(DocWin& win, const PageRequest& r) {
    win.app.forgetRecentFile(r.path);
    win.resolve(true, r.id, r.noReply);
}

void cmdSetWindowFolder(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path) || !FS::isDir(r.path)) {
        win.resolve(false, r.id, r.noReply);
        return;
    }
    // Success is not answered: the page hears of it through oq.setFolder().
    win.app.setFolder(r.path, win, false);
}

void cmdChooseWindowFolder(DocWin& win, const PageRequest& r) {
    win.app.chooseFolderLater(win, r.boolKey("writing").value_or(false));
}

void cmdUseDefaultFolder(DocWin& win, const PageRequest& r) {
    win.app.resetMissingFolders();
    win.resolve(true, r.id, r.noReply);
}

void cmdReveal(DocWin& win, const PageRequest& r) {
    if (win.isAllowed(r.path))
        platform::fileManager::showItem(r.path);
}
