// The program's application delegate: it owns every document window, the
// launch options and the allow-lists, and carries out what the platform, the
// keyboard shortcuts and the pages ask of the application as a whole: the
// launch, windows and tabs, opening files, the session, and quitting only
// after every page has flushed.
//
// Everything here runs on the main thread.
#pragma once

#include "app/menu_state.h"
#include "app/opts.h"
#include "platform/clock.h"
#include "platform/gobject_ptr.h"
#include "store/home.h"
#include "update/install.h"
#include "window/app_delegate.h"
#include "window/frame.h"

#include <adwaita.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChangeMonitor;
class HostWindow;
class MainMenu;

class Shell final : public AppDelegate {
public:
    Shell(platform::Defaults& ud, Opts opts, platform::Clock& clock);
    ~Shell() override;

    const Opts& opts() const { return opts_; }
    platform::Clock& clock() { return clock_; }
    // What the one-second tick checks: watched files and shown folders.
    ChangeMonitor& monitor() { return *monitor_; }

    // The GTK application the windows belong to (nullptr in tests without one).
    void setApplication(GtkApplication* app) { gtkApp_ = app; }
    GtkApplication* application() const { return gtkApp_; }

    // ---- Launch ------------------------------------------------------------
    // The application has started: look store, appearance, then the rest of
    // the launch one main-loop turn later (start()).
    void didFinishLaunching();
    void start();
    bool didStart() const { return didStart_; }
    // The writing folder of the run: "--folder", else the stored one.
    const Home::State& home();
    // Files handed to the application: opened now, or after the launch.
    void handOver(const std::vector<std::string>& paths);
    void openURLs(const std::vector<std::string>& paths);
    // The application was launched again without files.
    void reopenRequested();
    // 0.6 s after the launch: what the install script told this copy, the
    // offer to move into the applications folder and, unless that leads to
    // a relaunch, 1.4 s later the automatic update check.
    void scheduleLaunchChecks();
    void rebuildAuthorizedPaths();

    // ---- Windows and tabs --------------------------------------------------
    // The document of the active window, else of the most recently active
    // window holding documents, else the last created one.
    DocWin* currentDocWin() const;
    std::shared_ptr<DocWin> openWindow(const OpenRequest& request) override;
    void newTab() override;
    void newWindow() override;
    void reopenClosed() override;
    void cycleWindows();
    // The generic page command of menu items, shortcuts and the web view's
    // context menu: to the current page, or to the focused widget of
    // another window of ours for undo, redo and select all.
    void menuCommand(const std::string& command) override;
    void pageMessage(DocWin& win, const nlohmann::json& body) override;
    void pageLoading(DocWin& win) override;
    // Tells every ready page whose tab-bar state changed.
    void pushTabbed();
    // Sends the look and the snippets to the ready pages that do not have
    // them yet, and sets the application's appearance.
    void pushLook();

    // ---- Opening -----------------------------------------------------------
    void openFile(const std::string& path, DocWin& requester, bool tab,
                  const std::optional<std::vector<long long>>& selection) override;
    void openFileInNewWindow(const std::string& path, DocWin& requester,
                             const std::optional<std::vector<long long>>& selection) override;
    // The first window that shows (or is loading) the document at path,
    // compared by path key.
    DocWin* windowShowing(const std::string& path) const;
    // Answers the window that shows the document now (nullptr: nothing
    // opened).
    DocWin* openFileIn(const std::string& path, DocWin* target, bool tab,
                       const std::optional<std::vector<long long>>& selection, bool ownWindow = false);

    // ---- Session -----------------------------------------------------------
    void saveSession() override;
    void schedulePersist() override;
    // True when at least one window was made.
    bool restoreSession(const std::vector<nlohmann::json>& entries);
    void rememberClosed(const std::string& path) override;
    const std::vector<std::string>& closedStack() const { return closed_; }

    // ---- Quitting ----------------------------------------------------------
    // A quit request (Ctrl+Q, a signal, the end of the user session). When a
    // page answers that it holds text it could not save anywhere, the program
    // stays and shows that window; the next request quits all the same.
    void requestQuit();
    // Saves the session, waits for the keys still on their way to every
    // ready page, flushes each with a snapshot after its answer, and runs
    // `then` once, with the windows whose page refused (answered false) or
    // did not answer in time (those windows say so). Each of the two steps
    // waits 5.0 s at the most.
    using Refusals = std::vector<std::weak_ptr<DocWin>>;
    void flushAll(std::function<void(const Refusals& refused)> then);
    // Whether one of this shell's windows refused because its text is
    // nowhere else; the first such window is brought to the front.
    bool holdsUnsavedText(const Refusals& refused);
    void flushPagesQuietly();
    bool isTerminating() const { return isTerminating_; }
    bool skipTerminateFlush = false;
    // What ends the process once the pages are flushed (the application's
    // quit; tests replace it).
    std::function<void()> onTerminate;
    // Runs its argument once no export is running (the exporter waits for
    // them, and calls off what still runs after a while); a quit goes on
    // only then. Without it the quit does not wait.
    std::function<void(std::function<void()>)> finishExports;
    // Told when a page kept a quit from going ahead: whatever held the
    // session open for the quit lets go of it.
    std::function<void()> onQuitRefused;

    // ---- Services the pages reach ------------------------------------------
    void setFolder(const std::string& folder, DocWin& win, bool makeDefault) override;
    // The same with the target window optional: without one the current
    // window takes the folder; with no window at all only the records change
    // and the ready pages hear that the lists changed.
    void setFolder(const std::string& folder, DocWin* target, bool makeDefault);
    void buildMainMenu() override;
    void recheckDownloadLater(const std::string& path, int attempt) override;
    void pathGone(const std::string& path) override;
    void pathMoved(const std::string& oldPath, const std::string& newPath) override;
    void forgetRecentFile(const std::string& path) override;
    void addRecentFile(const std::string& path) override;
    void noteRecentFolder(const std::string& folder) override;
    void broadcastListsChanged(DocWin& except) override;
    void chooseFolderLater(DocWin& win, bool makeDefault) override;
    void resetMissingFolders() override;
    nlohmann::json sidebarLists(DocWin& win) override;

    // ---- Writing folder and recent lists ------------------------------------
    // Shows the folder chooser one main-loop turn later; a chosen folder
    // becomes the target's folder (and with makeDefault the writing folder).
    // The chooser is modal to `host` when given, else to the target's window.
    void chooseFolderLater(DocWin* target, bool makeDefault, GtkWindow* host);
    // "Choose Folder…": a new writing folder for the current window.
    void chooseFolder();
    // The settings window's folder button: the same, modal to that window.
    void chooseFolderFromSettings(GtkWindow* settingsWindow);
    // "Open Markdown File…": the file chooser, one main-loop turn later.
    void openFilePanel();
    void runFilePanel();
    // The chooser's answer: the chosen file, or nothing when cancelled.
    void filePanelDone(const std::optional<std::string>& path);
    // An item of Recent Folders: an existing folder becomes the writing
    // folder; a vanished one leaves the list.
    void openRecent(const std::string& folder);
    // An item of Open Recent: the document in a new tab.
    void openRecentFile(const std::string& path);
    // Forgets every remembered document.
    void clearRecentFiles();
    // The remembered documents as stored, newest first (some may be gone).
    std::vector<std::string> recentFiles() const;
    // The remembered folders that still exist, newest first.
    std::vector<std::string> recentFolders() const;

    // ---- Main menu and its actions (menu_actions.cpp) ----------------------
    // Adds the menu's actions and shortcuts to the application and hands the
    // menu to the windows' menu buttons.
    void installMenuActions();
    // The menu's model (made by the first buildMainMenu()).
    MainMenu* mainMenu() const { return menu_.get(); }
    // What the menu's enabling and check marks are decided from.
    MenuFacts menuFacts() const;
    // Applies the states to the actions now; menuStateChanged() does it once
    // the running main-loop turn is over.
    void refreshMenu();
    void menuStateChanged() override;
    // A modal window of ours is up.
    bool isBusy() const;
    // The active window is a window of ours that is no document window.
    bool keyWindowIsForeign() const;

    void pastePlain();
    void toggleOnlyMine();
    void exportDocument(const std::string& kind);
    void clipboardCommand(const std::string& which);  // "cut", "copy", "paste"
    void showAbout();
    void shareOpenWith();
    void shareReveal();
    void shareCopyPath();
    void closeWindow();
    void minimizeWindow();
    void zoomWindow();
    void selectTab(int delta);
    // The keyboard goes back to the text of the window on show, once no
    // modal window of ours is up: after a sheet, a dialog or an export, which
    // may have taken it (a print makes the page take no input meanwhile).
    // Nothing when another window is in front or a menu of the window has it.
    void keyboardToText();
    void moveTabToNewWindow();
    void mergeAllWindows();

    // Services made by other parts of the program; their menu items stay
    // disabled while none is set.
    std::function<void(const std::string& kind, DocWin& win)> presentExport;
    std::function<bool()> exportSheetOpen;
    // The kinds presentExport makes; empty means all of them.
    std::vector<std::string> exportKinds;
    std::function<void()> showSettings;
    std::function<void()> checkForUpdates;

    // ---- Installation and relaunch (shell_install.cpp) ---------------------
    // What the script that started this copy said about it.
    enum class UpdateNote { none, installed, failed };
    // Reads and clears update::kUpdateNoteVariable in the environment.
    static UpdateNote takeUpdateNote();
    void setUpdateNote(UpdateNote note) { updateNote_ = note; }
    // The launch's automatic update check, once its delays have passed (the
    // updater sets it; without one the launch checks end with the offer).
    std::function<void()> automaticUpdateCheck;
    // Stands in for offerMoveToApplications in the launch checks (tests).
    std::function<void(std::function<void(bool relaunching)> then)> offerMove;
    // Offers a copy running from removable media or a read-only file system
    // a move into the applications folder, at most once per run; `then`
    // learns whether a relaunch is under way.
    void offerMoveToApplications(std::function<void(bool relaunching)> then);
    // Copies the running bundle into the applications folder, writes its
    // desktop entry and relaunches from there (once the user has read why
    // there is no entry, when its folder's name cannot be written in one).
    // False (after saying why) when the copy could not be made.
    bool moveToApplications();
    // After a move: flushes, starts the copy at target once this process has
    // exited (`start`) and quits; when it cannot be started, says so and
    // keeps running.
    void relaunchFromApplications(const std::filesystem::path& target, std::function<bool()> start);
    // Flushes every page, then runs `start` (which starts whatever takes
    // over once this process has exited). When it started, the program
    // quits; when not, or when a page holds text it could not save anywhere
    // (that window comes to the front), `failed` runs and the program keeps
    // running.
    void handOverAndQuit(std::function<bool()> start, std::function<void()> failed);
    // The updater's last step once a verified update is staged: flush, start
    // the install script, quit. When the script cannot start, the staged
    // copy and the work folder are removed and `failed` runs; the program
    // keeps running the old version.
    void installUpdate(const update::InstallJob& job, std::function<void()> failed);

private:
    std::shared_ptr<DocWin> makeWindow(const std::string& folder, const std::optional<std::string>& path, bool blank,
                                       std::optional<std::pair<long long, double>> restore,
                                       const std::optional<std::vector<long long>>& selection);
    HostWindow& newHost();
    // The host windows of wins, each once, in the order of wins.
    std::vector<HostWindow*> hosts() const;
    // Whether d is one of wins.
    bool owns(const DocWin* d) const;
    void cascade(DocWin& d, DocWin* from);
    void placeAsTab(DocWin& d, DocWin& beside);
    void followUp();
    void bringToFront(DocWin& d);
    std::optional<Rect> referenceFrame(DocWin* first, DocWin* selected) const;
    void snapshotAfterFlush(DocWin& win);
    static std::string unansweredNotice(const DocWin& win);
    void offerMoveOrScheduleUpdateCheck();
    void runAutomaticUpdateCheck();
    // The window an alert of the shell belongs to, when one is free.
    GtkWindow* alertParent() const;
    // An alert with an OK button; `answered`, when given, runs once it is
    // answered or closed.
    void showAlert(const std::string& heading, const std::string& body, std::function<void()> answered = nullptr);
    void replyTerminate();
    void sendToReadyPages(const std::string& script, const DocWin* except = nullptr);
    void chooseFolderPanel(const std::weak_ptr<DocWin>& target, bool makeDefault, GtkWindow* host);
    void folderPanelDone(const std::optional<std::string>& path, const std::weak_ptr<DocWin>& target,
                         bool makeDefault);

    Opts opts_;
    platform::Clock& clock_;
    GtkApplication* gtkApp_ = nullptr;
    std::optional<Home::State> home_;
    bool didStart_ = false;
    bool scheduledLaunchChecks_ = false;
    std::shared_ptr<platform::Timer> launchCheckT_;
    std::shared_ptr<platform::Timer> followUpT_;
    UpdateNote updateNote_ = UpdateNote::none;
    bool movePromptShown_ = false;
    bool isTerminating_ = false;
    bool terminated_ = false;
    bool quitRefused_ = false;  // a page kept the last quit from going ahead
    bool waitingForExports_ = false;  // a quit waits for the running exports
    bool exportsFinished_ = false;    // the quit going on has waited for them
    std::vector<std::string> pendingURLs_;
    std::vector<std::string> closed_;
    std::shared_ptr<platform::Timer> persistT_;
    std::shared_ptr<platform::Timer> tick_;
    std::unique_ptr<ChangeMonitor> monitor_;
    // The look text each page was last sent, so a page that answers a look
    // with a look command does not start an endless exchange.
    std::map<const DocWin*, std::string> lookSent_;
    std::unique_ptr<MainMenu> menu_;
    std::map<std::string, platform::GRef<GSimpleAction>> actions_;
    bool menuRefreshQueued_ = false;
    unsigned busyListener_ = 0;
    unsigned lookListener_ = 0;
};
