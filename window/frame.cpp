/*
 * Converts window rectangles to text and back, judges whether a stored frame still suits the
 * present monitors, and computes a replacement when it does not. resolveWindowFrame joins these
 * steps: savedFrameProblem gives the verdict, and defaultWindowFrame centres a new frame if there
 * is a problem. The geometry and text functions depend on their arguments alone; the monitor
 * queries ask GDK afresh on each call.
 */
#include "window/frame.h"

#include "platform/diag.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

std::string number(double v) {
    if (v == 0)
        v = 0;  // no "-0"
    char buf[32];
    // The shortest text that reads back to the same double has at most 24 characters, so the
    // buffer suffices. No terminator is written; res.ptr marks the end.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

double area(const Rect& r) {
    return std::fabs(r.w) * std::fabs(r.h);
}

double intersectionArea(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    const double y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    // Both extents are tested before multiplying, since two negative ones would give a positive
    // area. Touching edges count as no overlap.
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (x1 - x0) * (y1 - y0);
}

}  // namespace

std::string rectText(const Rect& r) {
    return "{{" + number(r.x) + ", " + number(r.y) + "}, {" + number(r.w) + ", " + number(r.h) + "}}";
}

Rect rectFromText(std::string_view text) {
    double v[4] = {0, 0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (i < text.size() && n < 4) {
        char c = text[i];
        const bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '+' || c == '.') && i + 1 < text.size());
        if (!starts) {
            ++i;
            continue;
        }
        // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
        size_t from = c == '+' ? i + 1 : i;
        double d = 0;
        auto res = std::from_chars(text.data() + from, text.data() + text.size(), d);
        if (res.ec != std::errc()) {
            ++i;
            continue;
        }
        v[n++] = d;
        i = static_cast<size_t>(res.ptr - text.data());
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

Rect defaultWindowFrame(const Rect& visible) {
    const double W = std::fabs(visible.w), H = std::fabs(visible.h);
    // The 560 floor is itself capped by the screen: W = 1440 gives 1120, 600 gives 560 (not 540),
    // and 500 gives 500.
    const double w = std::max(std::min(0.9 * W, 1120.0), std::min(W, 560.0));
    const double h = std::max(std::min(0.9 * H, 780.0), std::min(H, 420.0));
    const double x = visible.x + W / 2 - w / 2;
    const double y = visible.y + H / 2 - h / 2;
    return Rect{std::round(x), std::round(y), std::round(w), std::round(h)};
}

std::optional<std::string> savedFrameProblem(const std::optional<Rect>& frame, const std::vector<Rect>& screens) {
    if (!frame)
        return "missing";
    const Rect& f = *frame;
    if (f.w == 0 || f.h == 0 || std::fabs(f.w) < 560 || std::fabs(f.h) < 420)
        return "too small";
    if (screens.empty())
        return "off-screen";
    const Rect* best = nullptr;
    // Starting below zero lets even an overlap of 0 select a screen; on a tie the earlier one
    // stays.
    double bestArea = -1;
    for (const auto& s : screens) {
        double a = intersectionArea(f, s);
        if (a > bestArea) {
            bestArea = a;
            best = &s;
        }
    }
    // A quarter of the frame must lie on one screen; parts on several screens are not added up. A
    // 1000 x 600 frame needs 150000 of its 600000.
    if (bestArea < 0.25 * area(f))
        return "off-screen";
    if (bestArea >= 0.95 * area(*best))
        return "screen-sized";
    return std::nullopt;
}

std::pair<Rect, std::string> resolveWindowFrame(const std::optional<Rect>& frame, const std::vector<Rect>& screens,
                                                const Rect& fallback) {
    auto problem = savedFrameProblem(frame, screens);
    if (!problem)
        return {*frame, "saved"};
    Rect base = fallback;
    // A rejected frame still chooses its monitor: the first in list order that it overlaps, not
    // the one it overlaps most.
    if (frame) {
        for (const auto& s : screens) {
            if (intersectionArea(*frame, s) > 0) {
                base = s;
                break;
            }
        }
    }
    return {defaultWindowFrame(base), "default (saved " + *problem + ")"};
}

namespace {

Rect workArea(GdkMonitor* monitor) {
    GdkRectangle r{};
#ifdef GDK_WINDOWING_X11
    // The else belongs to the geometry call below the #endif, which stands alone in builds without
    // X11. That call gives the whole monitor, panels included.
    if (GDK_IS_X11_MONITOR(monitor))
        gdk_x11_monitor_get_workarea(monitor, &r);
    else
#endif
        gdk_monitor_get_geometry(monitor, &r);
    return Rect{double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

std::vector<Rect> screenVisibleFrames() {
    std::vector<Rect> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return out;
    GListModel* monitors = gdk_display_get_monitors(display);
    const guint n = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < n; ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        out.push_back(workArea(monitor));
        // g_list_model_get_item hands over a reference, released here; the list itself belongs to
        // the display.
        g_object_unref(monitor);
    }
    return out;
}

Rect mainScreenVisibleFrame() {
    // The screen of the active window, else the first one.
    if (GdkDisplay* display = gdk_display_get_default()) {
        GListModel* windows = gtk_window_get_toplevels();
        const guint n = g_list_model_get_n_items(windows);
        for (guint i = 0; i < n; ++i) {
            auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
            GdkSurface* surface = gtk_window_is_active(window) ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
            GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr;
            // Released before the return below so that neither path leaks it; the monitor is
            // borrowed from the display.
            g_object_unref(window);
            if (monitor)
                return workArea(monitor);
        }
    }
    auto screens = screenVisibleFrames();
    if (screens.empty())
        return Rect{0, 0, 1440, 900};
    return screens.front();
}

void frameLog(std::string_view message) {
    std::string text = "FRAME ";
    text += message;
    platform::diag::line(text);
}
