// What document windows need of the one application delegate.
//
// The delegate owns every DocWin (wins holds the only strong references),
// the grant sets the access rules read, the user defaults and the shell's
// window, folder and list operations that page commands call. The shell in
// app/ derives from this class and supplies the operations; tests use a fake
// that records them. Everything here is main-thread only.
#pragma once

#include "platform/defaults.h"
#include "platform/dispatch.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DocWin;

class AppDelegate {
public:
    enum class Grant { Paths, Dirs };
    using Clock = std::chrono::system_clock;

    explicit AppDelegate(platform::Defaults& ud) : ud_(ud) {}
    virtual ~AppDelegate() = default;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Every document window or tab, in creation order.
    std::vector<std::shared_ptr<DocWin>> wins;

    // Path keys of the files and folders granted during this run. They only
    // grow; see authorize().
    std::set<std::string> authorizedPaths;
    std::set<std::string> authorizedDirs;

    // The recent lists changed; the next window that becomes active rebuilds
    // the main menu.
    bool menuDirty = false;

    // Set by the first "init" reply that carries "firstRun".
    bool firstRunUsed = false;

    // The page's last context-menu hints.
    std::string ctxKind;
    Clock::time_point ctxTime{};
    std::string ctxSel;
    Clock::time_point ctxSelTime{};

    platform::Defaults& ud() const { return ud_; }

    // True when the user defaults held none of "look", "prefs" and "session"
    // the first time this was asked; fixed for the run after that.
    bool firstRun();

    // Grants a path: its key goes into the chosen set. An absent, empty or
    // relative path grants nothing.
    void authorize(const std::optional<std::string>& path, Grant set);

    // Whether the folder is exactly the folder of a granted file.
    bool isParentOfAuthorizedPath(const std::optional<std::string>& folder) const;

    // Saves queued and not yet answered, by path key. A save's new file time
    // reaches the window's watch only with its answer; until then the change
    // monitor must not take the program's own write for someone else's. A
    // save holds its mark from the moment it is queued until the mark is let
    // go on the main thread, after its answer was applied (or dropped, for a
    // window closed in between).
    class SaveMark {
    public:
        SaveMark(std::weak_ptr<std::map<std::string, int>> counts, std::string key);
        ~SaveMark();
        SaveMark(const SaveMark&) = delete;
        SaveMark& operator=(const SaveMark&) = delete;

    private:
        std::weak_ptr<std::map<std::string, int>> counts_;
        std::string key_;
    };
    platform::dispatch::MainThreadHolder<SaveMark> markSave(const std::string& path);
    bool isSaving(const std::string& path) const;

    // Calls fn for every window whose page has reported "ready", in creation
    // order, except `except` when given.
    template <typename Fn>
    void forEachReadyPage(Fn&& fn, const DocWin* except = nullptr);

    // ---- Operations of the shell ------------------------------------------

    // Carries out one message a window's page posted to "app" (an object).
    // The window only receives it; the program's page commands answer it.
    virtual void pageMessage(DocWin& win, const nlohmann::json& body) = 0;
    // A window has begun to load its page; the page commands may read ahead
    // what the page's first request will need.
    virtual void pageLoading(DocWin& win) = 0;

    // The sidebar lists of one window: {"pins", "pinInfo", "recent", "home",
    // "missing", "isHome", "places"}. This base answers the writing folder
    // facts with empty lists; the shell adds pins, recent files and places.
    virtual nlohmann::json sidebarLists(DocWin& win);

    // Grants the folder, makes it the window's folder (and with makeDefault
    // the writing folder), tells the pages.
    virtual void setFolder(const std::string& folder, DocWin& win, bool makeDefault) = 0;
    virtual void saveSession() = 0;
    virtual void schedulePersist() = 0;
    virtual void rememberClosed(const std::string& path) = 0;
    virtual void buildMainMenu() = 0;
    virtual void recheckDownloadLater(const std::string& path, int attempt) = 0;
    virtual void pathGone(const std::string& path) = 0;
    virtual void pathMoved(const std::string& oldPath, const std::string& newPath) = 0;
    virtual void forgetRecentFile(const std::string& path) = 0;
    virtual void addRecentFile(const std::string& path) = 0;
    virtual void noteRecentFolder(const std::string& folder) = 0;
    virtual void broadcastListsChanged(DocWin& except) = 0;

    struct OpenRequest {
        std::string folder;
        std::optional<std::string> path;
        bool blank = false;
        std::optional<std::pair<long long, double>> restore;
        std::optional<std::vector<long long>> selection;
    };
    virtual std::shared_ptr<DocWin> openWindow(const OpenRequest& request) = 0;
    virtual void chooseFolderLater(DocWin& win, bool makeDefault) = 0;
    virtual void resetMissingFolders() = 0;
    virtual void openFile(const std::string& path, DocWin& requester, bool tab,
                          const std::optional<std::vector<long long>>& selection) = 0;
    // The same in a window of its own, on the requester's folder (the window
    // that shows the document already only comes to the front).
    virtual void openFileInNewWindow(const std::string& path, DocWin& requester,
                                     const std::optional<std::vector<long long>>& selection) = 0;
    virtual void newTab() = 0;
    virtual void newWindow() = 0;
    virtual void reopenClosed() = 0;
    // The generic menu command: sends the page command to the current
    // document window's page ("void oq.menu(cmd)"), fronting the window for
    // the commands that open a panel there; with no window, "new" opens one.
    virtual void menuCommand(const std::string& command) = 0;
    // Something the menu's enabling or check marks read has changed (a
    // page's flags or document, the window in front).
    virtual void menuStateChanged() {}

protected:
    platform::Defaults& ud_;

private:
    std::optional<bool> firstRun_;
    std::shared_ptr<std::map<std::string, int>> saving_ = std::make_shared<std::map<std::string, int>>();
};

// True when the defaults hold no value for "look", "prefs" and "session".
bool isFirstRun(const platform::Defaults& ud);

#include "window/doc_win.h"

template <typename Fn>
void AppDelegate::forEachReadyPage(Fn&& fn, const DocWin* except) {
    // Copy first: a page call must not see the list change under it.
    std::vector<std::shared_ptr<DocWin>> list = wins;
    for (const auto& w : list)
        if (w && w.get() != except && w->ready)
            fn(*w);
}
