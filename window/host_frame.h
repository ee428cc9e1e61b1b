// The frame of a host window on screen. GTK sets sizes only; on X11 the
// position is read and applied through Xlib on the window's surface, on other
// display servers it is unknown (read as 0, 0) and not applied.
#pragma once

#include "window/frame.h"

#include <gtk/gtk.h>

#include <optional>

// The window's frame: its position when known, and its size (the default
// size until it is shown).
Rect hostFrame(GtkWindow* window);

// Sets the size now and the position once the window has a surface (also when
// it is mapped later).
void applyHostFrame(GtkWindow* window, const Rect& frame);
