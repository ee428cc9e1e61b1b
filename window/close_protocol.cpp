// Closing and minimising a document window. A window never loses what its
// page holds in memory: before it closes, a ready page is asked to flush (and
// may refuse), the document is recorded in its history, and the last window
// of the program is minimised instead of closed, so that closing it never
// ends the program or its page.
//
// Everything here runs on the main thread; the only step off it is the
// history snapshot, which waits for the history queue.
#include "window/doc_win.h"

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/history.h"
#include "window/app_delegate.h"
#include "window/host_window.h"

namespace {

// How long a close waits for the page's flush before it takes the page for
// hung. A page that answers gives up on a slow save well before this (its
// own budget is 2.4 s) and refuses the close, so that a page that is merely
// slow on a loaded machine is never closed under a save.
constexpr double kFlushTimeout = 5.0;

}  // namespace

void DocWin::closePageRequested() {
    pageClosePending_ = true;
    closeRequested();
}

void DocWin::closeRequested() {
    if (tornDown_)
        return;
    // A second request while the page flushes waits for the same answer:
    // closing at once would drop the save the page is finishing.
    if (closing)
        return;
    // A print in progress needs the page as it is; the close waits for a
    // later request.
    if (printing) {
        declinePageClose();
        return;
    }
    auto self = shared_from_this();
    // A page that is not ready has nothing to flush.
    if (!ready) {
        closeNow();
        return;
    }
    closing = true;
    // Each request has its own number, so that a late answer or time-out of
    // an earlier request cannot finish or cancel this one.
    const unsigned attempt = ++closeAttempt_;
    callAsync("return await oq.flush(true)", [attempt](DocWin& dw, std::optional<nlohmann::json> answer) {
        dw.flushReplied(attempt, answer);
    });
    std::weak_ptr<DocWin> weak = weak_from_this();
    if (closeTimer_)
        closeTimer_->cancel();
    closeTimer_ = platform::systemClock().schedule(kFlushTimeout, [weak, attempt] {
        if (auto dw = weak.lock())
            dw->closeTimedOut(attempt);
    });
}

void DocWin::flushReplied(unsigned attempt, const std::optional<nlohmann::json>& answer) {
    if (!closing || attempt != closeAttempt_)
        return;
    if (answer && answer->is_boolean() && !answer->get<bool>()) {
        // The page refuses: the window stays, and a later request asks again.
        closing = false;
        if (closeTimer_)
            closeTimer_->cancel();
        declinePageClose();
        return;
    }
    // Any other answer, and a failed call, close.
    finishClose();
}

void DocWin::closeTimedOut(unsigned attempt) {
    if (!closing || attempt != closeAttempt_)
        return;
    // A hidden window is not closed but its close still ends here: left
    // pending, it would swallow every later close request.
    finishClose();
}

void DocWin::finishClose() {
    if (!closing)
        return;
    closing = false;
    if (closeTimer_)
        closeTimer_->cancel();
    auto self = shared_from_this();
    HostWindow* h = host();
    if (tornDown_ || !h || !gtk_widget_get_visible(GTK_WIDGET(h->window()))) {
        declinePageClose();
        return;
    }
    snapshotOnClose();
    if (app.wins.size() == 1) {
        // The last window stays, page and all; only the session is written.
        declinePageClose();
        app.saveSession();
        if (!h->isMinimized())
            h->minimize();
        return;
    }
    if (path)
        app.rememberClosed(*path);
    closeNow();
}

void DocWin::snapshotOnClose() {
    if (!path)
        return;
    const std::string p = *path;
    auto bytes = FS::readFile(p);
    if (!bytes)
        return;
    FS::historyQueue().sync([&] { FS::writeSnapshot(p, *bytes, true); });
}

void DocWin::closeNow() {
    AppDelegate& a = app;
    auto self = shared_from_this();
    close();
    // With the last window gone for good the stored session stays as it was.
    if (!a.wins.empty())
        a.saveSession();
}

void DocWin::declinePageClose() {
    if (!std::exchange(pageClosePending_, false) || !page_)
        return;
    if (GtkWidget* view = gtk_widget_get_ancestor(overlay_.get(), ADW_TYPE_TAB_VIEW))
        adw_tab_view_close_page_finish(ADW_TAB_VIEW(view), page_, FALSE);
}

void DocWin::minimized() {
    if (ready)
        callAsync("await oq.flush()", [](DocWin&, std::optional<nlohmann::json>) {});
}
