// The window's own buttons (close, minimise, maximise) over a document's page.
//
// The page reaches to the top of the window, so the buttons float over the
// web view in its overlay: one set in the top-left corner and one in the
// top-right corner. Which buttons show on which side is the user's decoration
// layout ("gtk-decoration-layout"; GNOME's default puts a lone close button at
// the end). The page learns where they are as [x, y]: x the right edge of the
// start-side buttons (0 when that side holds none), so its top strip starts
// past them, and y their vertical middle, which sets the height of that strip.
// The page always keeps a right margin in its strip wide enough for three
// end-side buttons, so the end side needs no number of its own.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <optional>

struct WindowButtons {
    GtkWidget* start = nullptr;  // all owned by their overlay
    GtkWidget* end = nullptr;
    // The main menu's button, just inside the end-side buttons, and the row
    // that holds it with them.
    GtkWidget* menu = nullptr;
    GtkWidget* endRow = nullptr;
};

// The program's main menu, which every window's menu button shows. Set once
// by the application before it makes windows; a window made without one
// has no menu button.
void setMainMenuModel(GMenuModel* model);
GMenuModel* mainMenuModel();

// Adds both sets to overlay, above its child. They never take the keyboard
// focus, so pressing one leaves the typing in the page.
WindowButtons addWindowButtons(GtkOverlay* overlay);

// Where the buttons are in `in`'s coordinates (from its top-left corner):
// [x, y] as described above; y stays keepY when neither side holds a button.
// Nothing while the buttons are not laid out yet (not mapped, or no size).
std::optional<std::array<double, 2>> measureWindowButtons(const WindowButtons& buttons, GtkWidget* in,
                                                          double keepY);

// Shows or hides both sets (they hide while the window is in full screen).
void showWindowButtons(const WindowButtons& buttons, bool show);
