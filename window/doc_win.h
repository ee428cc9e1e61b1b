// One document window or window tab: the web view that shows the editor page,
// the per-window state the page bridge and the shell read and write, and the
// page-command dispatcher through which every page request enters.
//
// A DocWin lives in a host window (HostWindow) as one tab page whose child is
// its web view. The application delegate's `wins` holds the only strong
// reference; callbacks that can outlive the window (script completions,
// script messages, timers) hold it weakly.
#pragma once

#include "platform/gobject_ptr.h"
#include "window/frame.h"
#include "window/hosted_tab.h"
#include "window/key_ledger.h"
#include "window/notice_bar.h"
#include "window/window_buttons.h"

#include <adwaita.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AppDelegate;
class HostWindow;
namespace DocIO {
class SavedText;
}
namespace FS {
class Job;
}
namespace platform {
class Timer;
}
struct AccessPlaces;
struct MenuPick;
struct PageRequest;

class DocWin : public std::enable_shared_from_this<DocWin>, public HostedTab {
public:
    struct Restore {
        long long sel = 0;
        double scroll = 0;
    };

    // Builds the web view, grants the folder and the document, and starts
    // loading the page. The window is neither placed nor shown nor added to
    // app.wins: the caller does that (attachTo, then present the host).
    static std::shared_ptr<DocWin> create(AppDelegate& app, std::string folder,
                                          std::optional<std::string> path, bool blank,
                                          std::optional<Restore> restore);
    ~DocWin();
    DocWin(const DocWin&) = delete;
    DocWin& operator=(const DocWin&) = delete;

    // ---- State -------------------------------------------------------------
    AppDelegate& app;
    std::string folder;                 // root of the sidebar and of the access rules
    std::optional<std::string> path;    // the document the page shows
    long long cursor = 0;
    double scroll = 0;
    std::optional<std::string> watched; // file watched for outside changes
    double watchedM = 0;
    std::int64_t listSig = 0;
    std::optional<std::string> watchMark;
    // Where the watched path led (reachedPath) when the watch began or last
    // saw it change: a link swapped in for the document is told once.
    std::string watchReached;
    bool watchGone = false;
    // The document's text as the page last read or saved it: a save may send
    // only what changed since.
    const std::shared_ptr<DocIO::SavedText> savedText;
    std::chrono::system_clock::time_point conflictAt{};
    // The page has reported "ready"; cleared only while the page loads again
    // after its web process ended.
    bool ready = false;
    std::map<std::string, bool> ui;     // interface flags reported by "state"
    std::optional<std::string> initOpen;
    // The document "init" handed to the page, until the page reports what it
    // shows.
    std::optional<std::string> opening;
    bool blank = false;
    std::optional<Restore> restore;
    bool tabbed = false;
    bool closing = false;
    // The web engine is printing the page: the window neither closes nor
    // takes input meanwhile.
    bool printing = false;
    std::optional<std::vector<long long>> initSel;
    bool fsTransition = false;
    std::array<double, 2> lights{66, 19};
    // The copy in "unsaved" that holds the newest text of `doc` (nothing for
    // a draft), made when a save of it failed; a later save of it that
    // succeeds makes it stale. A page loaded again takes the text from there.
    struct Rescue {
        std::optional<std::string> doc;
        std::string copy;
    };
    std::optional<Rescue> rescue;

    // ---- Folder search ------------------------------------------------------
    // The running grouped search; a newer one or closing the window cancels it.
    std::shared_ptr<FS::Job> searchJob;

    // ---- Popup menus -------------------------------------------------------
    // The target of the page's menu that is open now; a newer menu replaces it.
    std::shared_ptr<MenuPick> activeMenuPick;

    // Pointer strip: the top band of `strip` points drags the window, except
    // in the page's `hot` rectangles (web view coordinates, from its top-left).
    std::vector<Rect> hot;
    double strip = 44;

    // The document this window shows: the page's last report, else, while
    // the page has not reported yet, the one waiting for its "init" or
    // handed over there. A page that is still loading counts as showing it.
    const std::optional<std::string>& document() const { return path ? path : initOpen ? initOpen : opening; }

    // ---- Window ------------------------------------------------------------
    WebKitWebView* web() const { return web_.get(); }
    // The overlay the web view fills; further views may lie on it unseen.
    GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_.get()); }
    // The host window this window is a tab of, or nullptr before placement.
    HostWindow* host() const;
    // The window shown by a tab page, the selected one of a host and a
    // host's windows in tab order (every tab of the program is a DocWin).
    static DocWin* ofPage(AdwTabPage* page);
    static DocWin* selectedIn(const HostWindow& host);
    static std::vector<DocWin*> tabsOf(const HostWindow& host);
    AdwTabPage* tabPage() const { return page_; }
    // Adds this window as a tab page of host (appended, and selected).
    void attachTo(HostWindow& host);
    // Makes the tab current and brings its host window to the front.
    void present();
    bool isFullScreen() const;
    // [x, y] of the window buttons, measured from the top-left of the web
    // view (see window_buttons.h); also sets `strip`. The stored `lights` in
    // full screen and while the buttons are not laid out yet.
    std::array<double, 2> trafficLights();
    // Height the page leaves free for a visible tab bar.
    double tabBarHeight() const;
    // The overlay is placing the window buttons: measures them once the
    // running layout pass is over and tells a ready page when their position
    // changed.
    void buttonsPlaced();
    void setTitle(const std::string& title);

    // Host callbacks for the selected tab: its window became the active one,
    // or it became the selected tab of the active window.
    void becameActive() override;

    // ---- Closing, minimising, full screen and the windowed frame ----------
    // The windowed frame: followed while the window is windowed, kept as it
    // was while it is in full screen (the session stores it).
    std::optional<Rect> normalFrame;
    // A request to close this window (its window's close button, the close
    // shortcut). A ready page is asked to flush first and may refuse; the
    // last window is minimised instead of closed.
    void closeRequested() override;
    // The same for the tab's own close button: the tab view waits for exactly
    // one answer to it.
    void closePageRequested() override;
    // The host window was minimised.
    void minimized() override;
    // The key presses handed to the page so far. A close or a quit waits
    // for those handed before it was asked, and for no later ones: a key
    // held down meanwhile does not keep it waiting.
    std::uint64_t keysHanded() const { return keys_.count(); }
    // The page call that waits, before the window closes or the program
    // quits, until `pressed` key presses have reached the page (answers
    // true, or how many had when the page's own limit ran out); the flush
    // that follows saves them too.
    static std::string keysInCall(std::uint64_t pressed);
    // A page call the writer asked for (a menu command, an export, a copy):
    // `call`, an expression of the page's `oq` such as "oq.menu('save')",
    // made to run once every key press handed to the page before now has
    // reached it, after the calls made so before it. Keys typed just before
    // a command can still wait in the web engine; a command that read the
    // text before them would act on text without them. The result is an
    // expression whose promise settles with the call's result: put "void "
    // or "return await " before it.
    std::string afterKeys(const std::string& call) const { return afterKeys(keys_.count(), call); }
    // The same after the first `pressed` presses (keysHanded() when the
    // writer asked).
    static std::string afterKeys(std::uint64_t pressed, const std::string& call);
    // A line over the page that stays until the writer dismisses it: what
    // the page itself cannot say (it stopped, or it does not answer).
    void showNotice(const std::string& text);
    std::string notice() const { return notice_.text(); }
    // The name notices give the document: its file name, or "Untitled".
    std::string documentName() const;
    // Asks the host window to enter or leave full screen.
    void setFullScreen(bool on);
    // The host window entered or left full screen.
    void fullScreenChanged(bool full) override;
    // The host window moved or changed size.
    void frameChanged() override;
    // The host window appeared on screen: its frame is the windowed one
    // unless it is in full screen or on its way there or back.
    void hostMapped(const Rect& frame, bool fullScreen) override;
    // The host's session remembers the tab on show.
    void shownAmongTabs() override;
    GtkWidget* focusWidget() const override { return GTK_WIDGET(web_.get()); }

    // Tears the window down now: handler removed, tab page closed, removed
    // from app.wins (which may release this object: do not touch it after).
    void close() override;
    // False once the window has been torn down (closed, or being destroyed).
    bool isOpen() const override { return !tornDown_; }

    // ---- Bridge ------------------------------------------------------------
    // Hands one message body of the "app" handler to the delegate, which runs
    // its command.
    void handlePageMessage(const nlohmann::json& body);
    // Answers a request: "oq.resolve(id, value)". Nothing when noReply.
    // Sent whether or not the page is ready.
    void resolve(const nlohmann::json& value, std::int64_t id, bool noReply);
    // Evaluates a page call regardless of readiness (replies, user actions,
    // exports); failures print the JSERR line.
    void call(const std::string& script);
    // Evaluates an event push only when the page is ready; otherwise the push
    // is skipped (not queued). Returns whether it was sent.
    bool push(const std::string& script);
    // Runs an async function body in the page ("return await oq.flush(true)")
    // and hands its JSON result, or nothing on failure, to done on the main
    // thread. done is not called when the window is gone by then.
    void callAsync(const std::string& body,
                   std::function<void(DocWin&, std::optional<nlohmann::json>)> done);

    // The sidebar lists of this window (shell service).
    nlohmann::json lists();

    // ---- Access rules ------------------------------------------------------
    // Read, or act on without changing.
    bool isAllowed(const std::optional<std::string>& p) const;
    // Change; the same places as isAllowed.
    bool mayWrite(const std::optional<std::string>& p) const;
    // Rename, copy, move, trash or bury the item; never a granted folder
    // itself.
    bool mayChange(const std::optional<std::string>& p) const;
    // Create files or folders in this folder.
    bool mayCreate(const std::optional<std::string>& folderPath) const;
    // Serve or inline this picture.
    bool canReadImage(const std::string& p) const;
    AccessPlaces places() const;

    // ---- Local pictures ----------------------------------------------------
    // Stores picture bytes in "assets" beside doc (or in the window's folder
    // when there is no document): "assets/<file name>", or nothing.
    std::optional<std::string> saveImageAsset(std::string_view bytes, std::string_view name,
                                              const std::optional<std::string>& doc);
    // Lets the writer choose a picture file, stores it like saveImageAsset and
    // answers the request with the reference or null.
    void chooseImage(std::int64_t id, bool noReply, const std::optional<std::string>& doc);

    // ---- Commands of page set-up (also reached through the table) ----------
    // "init" takes over the window's state at once and is answered once the
    // folder's tree and the document's text are read (cmd_setup.cpp).
    void cmdInit(const PageRequest& r);
    void cmdReady(const PageRequest& r);
    // Begins, while the web process starts, the reading and drawing the
    // page's "init" will ask for (cmd_setup.cpp).
    void prepareInit();

    // The window whose web view this is, or nullptr.
    static DocWin* forWebView(WebKitWebView* view);

    // ---- The web process (page_restart.cpp) ---------------------------------
    // The web view began to show a new page.
    void pageCommitted();
    // The web process that ran the page has ended: the window says so and
    // loads the page again on its document.
    void webProcessEnded(WebKitWebProcessTerminationReason reason);

    // The page URL the window loads.
    static std::string pageURL();

private:
    DocWin(AppDelegate& app, std::string folder, std::optional<std::string> path, bool blank,
           std::optional<Restore> restore);
    void init();
    void loadPage();
    void onPageClosed();

    // What "init" answers with from the disk: the folder's tree and the text
    // of the document it hands over (cmd_setup.cpp).
    struct InitDisk;
    using InitDiskUse = std::function<void(DocWin&, InitDisk&)>;
    // Reads it on a worker, then hands it to `use` (or keeps it for the
    // first "init" when there is none). The window's creation starts the
    // reading at once, so that it overlaps the start of the web process.
    void readInitDisk(std::optional<std::string> doc, InitDiskUse use);
    // Hands the reading to `use` once it is done: the one begun at creation
    // when it is of this folder and document, else a new one.
    void withInitDisk(const std::optional<std::string>& doc, InitDiskUse use);
    // Hands a finished reading to `use`, unless its document changed since.
    void useInitDisk(InitDisk& disk, InitDiskUse use);
    std::shared_ptr<InitDisk> initDisk_;  // the reading begun at creation, unused yet
    InitDiskUse initDiskUse_;             // waits for that reading to end

    // Closing and full screen (close_protocol.cpp, full_screen.cpp).
    // After `seconds`, the close takes the page for hung, or (`keysDue`)
    // the keys' time is up.
    void armCloseTimer(unsigned attempt, double seconds, bool keysDue);
    void askKeys(unsigned attempt);
    void keysReplied(unsigned attempt, const std::optional<nlohmann::json>& answer);
    void keysLate(unsigned attempt);
    void askFlush(unsigned attempt);
    void flushReplied(unsigned attempt, const std::optional<nlohmann::json>& answer);
    void closeTimedOut(unsigned attempt);
    // Keeps the window once when its page does not answer in time, and says
    // which document may lose text; false when the close goes ahead.
    bool holdUnanswered();
    void finishClose();
    // The last window is minimised instead of closed, page and all.
    void keepLastWindow(HostWindow& host);
    void snapshotOnClose();
    void closeNow();
    // Tells a waiting tab view that the tab stays.
    void declinePageClose();
    void willEnterFullScreen(bool takeFrame);
    // The window buttons (window_buttons.cpp).
    void attachWindowButtons();
    void windowButtonsMoved();
    WindowButtons buttons_;
    bool buttonsCheckQueued_ = false;
    bool buttonsStale_ = false;  // shown again, not placed since
    void enterFullScreenTimedOut();
    bool pageClosePending_ = false;  // the tab view waits for our answer
    // A close found the page not answering and said so; the next one that
    // finds it so goes ahead.
    bool closeUnanswered_ = false;
    unsigned closeAttempt_ = 0;
    // The keys step of a close: the presses handed to the page before the
    // request, those the page had seen at its last answer, and when the
    // step ends whatever the page says.
    bool waitingKeys_ = false;
    std::uint64_t closeKeys_ = 0;
    std::int64_t keysSeen_ = -1;
    double keysUntil_ = 0;
    std::shared_ptr<platform::Timer> closeTimer_;
    std::shared_ptr<platform::Timer> fullScreenCheck_;

    // The page is loading again after its web process ended, and has not
    // reported "ready" since.
    bool restarting_ = false;
    KeyLedger keys_;
    NoticeBar notice_;

    platform::GRef<WebKitUserContentManager> content_;
    platform::GRef<WebKitWebView> web_;
    platform::GRef<GtkWidget> overlay_;
    AdwTabPage* page_ = nullptr;  // owned by its tab view
    gulong messageHandler_ = 0;
    bool tornDown_ = false;
};
