// Real presses on a widget through the X server (xdotool), as a user's
// mouse makes them, so every handler sees them in their usual order.
#pragma once

#include <gtk/gtk.h>

namespace testsupport {

// Presses a pointer button (the first, else 4 and 5 for the wheel up and
// down) `count` times at (x, y) of `widget`; false when the point is not on
// the screen or xdotool failed.
bool clickOnScreen(GtkWidget* widget, double x, double y, int count = 1, int button = 1);

}  // namespace testsupport
