// Full screen and the windowed frame. While a window is windowed its frame
// is followed in normalFrame; in full screen normalFrame keeps the last
// windowed frame, so that the session stores that one and leaving full
// screen returns to it (or to a default frame when it no longer fits any
// screen). The page learns of both changes.
#include "window/full_screen.h"

#include "platform/clock.h"
#include "web/js_encode.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"
#include "window/host_frame.h"
#include "window/host_window.h"

#include <charconv>
#include <cmath>

namespace {

// How long a request to enter full screen may take before it counts as
// failed (no window manager, or one that refused).
constexpr double kEnterTimeout = 2.0;

std::string decimalText(double v) {
    if (!std::isfinite(v))
        v = 0;
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, res.ptr);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

std::string setFullScript(bool full, const std::array<double, 2>& lights, double tabBarHeight) {
    if (full)
        return "oq.setFull(true)";
    return "oq.setFull(false, " + jsonText(nlohmann::json::array({lights[0], lights[1]})) + ", " +
           decimalText(tabBarHeight) + ")";
}

void DocWin::setFullScreen(bool on) {
    HostWindow* h = host();
    if (!h)
        return;
    if (!on) {
        gtk_window_unfullscreen(h->window());
        return;
    }
    if (isFullScreen())
        return;
    willEnterFullScreen(true);
    gtk_window_fullscreen(h->window());
    std::weak_ptr<DocWin> weak = weak_from_this();
    if (fullScreenCheck_)
        fullScreenCheck_->cancel();
    fullScreenCheck_ = platform::systemClock().schedule(kEnterTimeout, [weak] {
        if (auto dw = weak.lock())
            dw->enterFullScreenTimedOut();
    });
}

void DocWin::willEnterFullScreen(bool takeFrame) {
    // The notice may come twice; the first windowed frame is the one kept.
    if (takeFrame && !fsTransition && !isFullScreen())
        if (HostWindow* h = host())
            normalFrame = hostFrame(h->window());
    fsTransition = true;
    frameLog("enter-full: toolbar hidden, windowed frame kept " + rectText(normalFrame.value_or(Rect{})));
}

void DocWin::enterFullScreenTimedOut() {
    if (!fsTransition || isFullScreen())
        return;
    fsTransition = false;
    frameLog("enter-full failed: toolbar back");
}

void DocWin::fullScreenChanged(bool full) {
    // The window's buttons have no place over a page in full screen. Shown
    // again, they keep the place they had until the next layout pass.
    if (!full && buttons_.start && !gtk_widget_get_visible(buttons_.start))
        buttonsStale_ = true;
    showWindowButtons(buttons_, !full);
    if (full) {
        if (fullScreenCheck_)
            fullScreenCheck_->cancel();
        // Entered from outside (the window manager's own shortcut): the
        // window has its full-screen size already, and the frame followed so
        // far is the windowed one.
        if (!fsTransition)
            willEnterFullScreen(false);
        push(setFullScript(true, {}, 0));
        return;
    }
    if (!fsTransition)
        return;
    fsTransition = false;
    HostWindow* h = host();
    const Rect current = h ? hostFrame(h->window()) : Rect{};
    auto [frame, reason] =
        resolveWindowFrame(normalFrame ? normalFrame : std::optional<Rect>(current), screenVisibleFrames(),
                           mainScreenVisibleFrame());
    if (h && frame != current)
        applyHostFrame(h->window(), frame);
    // The window takes its new size asynchronously: the frame asked for is
    // the windowed frame from now on.
    normalFrame = frame;
    frameLog("exit-full: " + reason + " " + rectText(frame));
    push(setFullScript(false, trafficLights(), tabBarHeight()));
    gtk_widget_grab_focus(GTK_WIDGET(web_.get()));
    app.schedulePersist();
}

void DocWin::frameChanged() {
    if (!fsTransition && !isFullScreen())
        if (HostWindow* h = host())
            normalFrame = hostFrame(h->window());
    app.schedulePersist();
}
