#include "window/host_frame.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <cmath>

namespace {

constexpr char kPendingKey[] = "noravi-pending-position";

struct Position {
    int x = 0, y = 0;
};

#ifdef GDK_WINDOWING_X11
Display* xDisplayOf(GtkWindow* window, Window* xid) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return nullptr;
    *xid = gdk_x11_surface_get_xid(surface);
    return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
}

void moveNow(GtkWindow* window, const Position& p) {
    Window xid = 0;
    if (Display* dpy = xDisplayOf(window, &xid)) {
        XMoveWindow(dpy, xid, p.x, p.y);
        XFlush(dpy);
    }
}

void onMapped(GtkWidget* widget, gpointer) {
    // The window manager may have placed the window as it saw fit on mapping:
    // ask once more for the position we want.
    auto* p = static_cast<Position*>(g_object_get_data(G_OBJECT(widget), kPendingKey));
    if (p)
        moveNow(GTK_WINDOW(widget), *p);
}
#endif

}  // namespace

Rect hostFrame(GtkWindow* window) {
    Rect r;
    // The size is read in the unit applyHostFrame sets it in: GTK keeps a
    // windowed window's default size at its current size without the
    // client-side decoration, while the widget's own width leaves out the
    // decoration's border too, so a frame read that way shrank by that border
    // on every restore.
    int w = 0, h = 0;
    gtk_window_get_default_size(window, &w, &h);
    if (w <= 0 || h <= 0) {
        w = gtk_widget_get_width(GTK_WIDGET(window));
        h = gtk_widget_get_height(GTK_WIDGET(window));
    }
    r.w = w;
    r.h = h;
#ifdef GDK_WINDOWING_X11
    Window xid = 0;
    if (Display* dpy = xDisplayOf(window, &xid)) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        r.x = x;
        r.y = y;
        return r;
    }
#endif
    if (auto* p = static_cast<Position*>(g_object_get_data(G_OBJECT(window), kPendingKey))) {
        r.x = p->x;
        r.y = p->y;
    }
    return r;
}

void applyHostFrame(GtkWindow* window, const Rect& frame) {
    gtk_window_set_default_size(window, static_cast<int>(std::lround(frame.w)), static_cast<int>(std::lround(frame.h)));
    auto* p = new Position{static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y))};
    g_object_set_data_full(G_OBJECT(window), kPendingKey, p, [](gpointer d) { delete static_cast<Position*>(d); });
#ifdef GDK_WINDOWING_X11
    if (!g_object_get_data(G_OBJECT(window), "noravi-map-hooked")) {
        g_object_set_data(G_OBJECT(window), "noravi-map-hooked", GINT_TO_POINTER(1));
        g_signal_connect(window, "map", G_CALLBACK(onMapped), nullptr);
    }
    if (gtk_widget_get_mapped(GTK_WIDGET(window)))
        moveNow(window, *p);
#endif
}
