#include "window/pointer_strip.h"

#include "window/doc_win.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

bool rectContains(const Rect& r, double x, double y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

StripAction stripAction(const std::vector<Rect>& hot, double strip, double x, double y, double fromTop,
                        int clicks) {
    if (std::any_of(hot.begin(), hot.end(), [&](const Rect& r) { return rectContains(r, x, y); }))
        return StripAction::Page;
    if (strip > fromTop)
        // The first press of a double click has already started a drag;
        // only the second one zooms.
        return clicks == 2 ? StripAction::Zoom : StripAction::Drag;
    return StripAction::Page;
}

namespace {

void onPressed(GtkGestureClick* gesture, int clicks, double x, double y, gpointer data) {
    auto dw = static_cast<std::weak_ptr<DocWin>*>(data)->lock();
    GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GtkRoot* root = gtk_widget_get_root(view);
    // The band is measured from the top of the document's own content, where
    // the window's buttons sit too; a tab bar above it is not part of it.
    GtkWidget* content = gtk_widget_get_parent(view);
    graphene_point_t at{static_cast<float>(x), static_cast<float>(y)}, inContent;
    if (!dw || !GTK_IS_WINDOW(root) || !content || !gtk_widget_compute_point(view, content, &at, &inContent)) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    StripAction action = stripAction(dw->hot, dw->strip, x, y, inContent.y, clicks);
    if (action == StripAction::Page) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    // Claimed: the web view never sees this press.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    GtkWindow* window = GTK_WINDOW(root);
    if (action == StripAction::Zoom) {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return;
    }
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
    if (!surface || !GDK_IS_TOPLEVEL(surface))
        return;
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(view, GTK_WIDGET(root), &at, &inNative))
        return;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(root), &sx, &sy);
    GtkGestureSingle* single = GTK_GESTURE_SINGLE(gesture);
    GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(single);
    GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
                            static_cast<int>(gtk_gesture_single_get_current_button(single)), inNative.x + sx,
                            inNative.y + sy, event ? gdk_event_get_time(event) : GDK_CURRENT_TIME);
}

}  // namespace

void attachPointerStrip(DocWin& win) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    // Ahead of the web view's own handlers, so a press the band takes is
    // claimed before the page hears of it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect_data(
        click, "pressed", G_CALLBACK(onPressed), new std::weak_ptr<DocWin>(win.weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<DocWin>*>(data); }, GConnectFlags(0));
    gtk_widget_add_controller(GTK_WIDGET(win.web()), GTK_EVENT_CONTROLLER(click));
}
