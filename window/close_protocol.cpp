// Closing and minimising a document window. A window never loses what its
// page holds in memory: before it closes, a ready page is asked to flush (and
// may refuse), the document is recorded in its history, and the last window
// of the program is minimised instead of closed, whatever its page's state,
// so that closing it never ends the program or its page. A page that does
// not answer keeps its window once, and the window says which document may
// lose text.
//
// Everything here runs on the main thread; the only step off it is the
// history snapshot, which waits for the history queue.
#include "window/doc_win.h"

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/history.h"
#include "window/app_delegate.h"
#include "window/host_window.h"

#include <charconv>
#include <cstdint>

namespace {

// How long a close waits for the page's flush before it takes the page for
// hung. A page that answers gives up on a slow save well before this (its
// own budget is 2.4 s) and refuses the close, so that a page that is merely
// slow on a loaded machine is never closed under a save. Each wait for keys
// still on their way to the page has the same limit (the page's own is
// 2.5 s), and all of them together kKeysLimit.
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
    auto self = shared_from_this();
    // A page that is not ready has nothing to flush; the last window stays
    // all the same, for its page to come up in.
    if (!ready) {
        HostWindow* h = host();
        if (app.wins.size() == 1 && h && gtk_widget_get_visible(GTK_WIDGET(h->window())))
            keepLastWindow(*h);
        else
            closeNow();
        return;
    }
    closing = true;
    // Each request has its own number, so that a late answer or time-out of
    // an earlier request cannot finish or cancel this one.
    const unsigned attempt = ++closeAttempt_;
    // Keys typed just before the request may still be on their way to the
    // page: they arrive first, then the page saves. Only those: a key held
    // down, or a page whose count keeps rising, cannot hold the close up.
    closeKeys_ = keys_.count();
    keysSeen_ = -1;
    keysUntil_ = platform::systemClock().now() + kKeysLimit;
    waitingKeys_ = true;
    askKeys(attempt);
}

void DocWin::armCloseTimer(unsigned attempt, double seconds, bool keysDue) {
    std::weak_ptr<DocWin> weak = weak_from_this();
    if (closeTimer_)
        closeTimer_->cancel();
    closeTimer_ = platform::systemClock().schedule(seconds, [weak, attempt, keysDue] {
        auto dw = weak.lock();
        if (!dw)
            return;
        if (keysDue)
            dw->keysLate(attempt);
        else
            dw->closeTimedOut(attempt);
    });
}

std::string DocWin::keysInCall(std::uint64_t pressed) {
    char count[24];
    const auto end = std::to_chars(count, count + sizeof count, pressed).ptr;
    return "return await oq.keysIn(" + std::string(count, end) + ")";
}

void DocWin::askKeys(unsigned attempt) {
    const double left = keysUntil_ - platform::systemClock().now();
    if (left <= 0) {
        keysLate(attempt);
        return;
    }
    callAsync(keysInCall(closeKeys_), [attempt](DocWin& dw, std::optional<nlohmann::json> answer) {
        dw.keysReplied(attempt, answer);
    });
    // A page that does not answer a whole wait is taken for hung; one that
    // still answers when the keys' time is up is late.
    if (left < kFlushTimeout)
        armCloseTimer(attempt, left, true);
    else
        armCloseTimer(attempt, kFlushTimeout, false);
}

void DocWin::keysReplied(unsigned attempt, const std::optional<nlohmann::json>& answer) {
    if (!closing || attempt != closeAttempt_ || !waitingKeys_)
        return;
    // A number: the presses the page had seen when its own limit ran out.
    // While they keep coming the page is asked again; a page that got none
    // in that time (or answers false) is late. A failed call (a page
    // without the count) goes on to the flush.
    if (answer && answer->is_number_integer()) {
        const auto seen = answer->get<std::int64_t>();
        if (seen > keysSeen_) {
            keysSeen_ = seen;
            askKeys(attempt);
            return;
        }
        keysLate(attempt);
        return;
    }
    if (answer && answer->is_boolean() && !answer->get<bool>()) {
        keysLate(attempt);
        return;
    }
    askFlush(attempt);
}

void DocWin::keysLate(unsigned attempt) {
    if (!closing || attempt != closeAttempt_ || !waitingKeys_)
        return;
    // Keys typed before the request have not all reached the page: the
    // window stays once and says so; asked again, it saves what the page
    // has and closes.
    if (holdUnanswered())
        return;
    askFlush(attempt);
}

void DocWin::askFlush(unsigned attempt) {
    waitingKeys_ = false;
    armCloseTimer(attempt, kFlushTimeout, false);
    callAsync("return await oq.flush(true)", [attempt](DocWin& dw, std::optional<nlohmann::json> answer) {
        dw.flushReplied(attempt, answer);
    });
}

void DocWin::flushReplied(unsigned attempt, const std::optional<nlohmann::json>& answer) {
    if (!closing || attempt != closeAttempt_)
        return;
    closeUnanswered_ = false;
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
    if (holdUnanswered())
        return;
    // A hidden window is not closed but its close still ends here: left
    // pending, it would swallow every later close request.
    finishClose();
}

bool DocWin::holdUnanswered() {
    HostWindow* h = host();
    if (closeUnanswered_ || !h || !gtk_widget_get_visible(GTK_WIDGET(h->window())))
        return false;
    // What the page holds may not be on disk: the window stays, says so,
    // and the next close that finds the page so goes ahead.
    closeUnanswered_ = true;
    closing = false;
    if (closeTimer_)
        closeTimer_->cancel();
    declinePageClose();
    const std::string name = documentName();
    showNotice(platform::tr("“" + name + "” did not save in time. Text typed after its last save may be lost if "
                            "the window closes now; close it again to close it anyway.",
                            "“" + name + "”未能及时保存。如果现在关闭窗口，最后一次保存之后输入的内容可能会丢失；"
                            "再次关闭即可强制关闭。"));
    return true;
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
        keepLastWindow(*h);
        return;
    }
    if (path)
        app.rememberClosed(*path);
    closeNow();
}

void DocWin::keepLastWindow(HostWindow& h) {
    // The window stays, page and all; only the session is written.
    declinePageClose();
    app.saveSession();
    if (!h.isMinimized())
        h.minimize();
}

void DocWin::snapshotOnClose() {
    if (!path)
        return;
    const std::string p = *path;
    // Copied from the file, never read into memory whole.
    FS::historyQueue().sync([&] { DocIO::snapshotFile(p, std::nullopt, UINT64_MAX, true); });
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
