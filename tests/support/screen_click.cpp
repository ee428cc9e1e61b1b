#include "tests/support/screen_click.h"

#include <gdk/x11/gdkx.h>

#include <cmath>
#include <string>

namespace testsupport {

bool clickOnScreen(GtkWidget* widget, double x, double y, int count, int button) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native)
        return false;
    graphene_point_t in{static_cast<float>(x), static_cast<float>(y)}, out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!GDK_IS_X11_SURFACE(surface))
        return false;
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(surface), DefaultRootWindow(dpy),
                          static_cast<int>(std::lround(out.x + sx)), static_cast<int>(std::lround(out.y + sy)), &rx,
                          &ry, &child);
    const std::string cmd = "xdotool mousemove --sync " + std::to_string(rx) + " " + std::to_string(ry) +
                            " click --repeat " + std::to_string(count) + " --delay 60 " + std::to_string(button);
    int status = -1;
    return g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

}  // namespace testsupport
