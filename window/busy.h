// The program's modal windows: alerts, file choosers, the export sheet and
// the like. While one of them is up the program is busy: menu actions that
// would start something new stay off, and the menu shows them disabled.
//
// Whoever shows a modal window registers it here; it counts until it is
// hidden, finalized or released, whichever comes first. Main thread only.
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <functional>

namespace busy {

// Counts `modal` as shown. A GtkWidget (a window) or a GtkNativeDialog stops
// counting by itself when it is hidden; any object stops when it is
// finalized. Registering the same object twice counts it once.
void track(GObject* modal);

// Stops counting `modal` (nothing when it is not registered).
void release(GObject* modal);

// Whether a modal window of the program is up.
bool any();
std::size_t count();

// Called on the main thread after the registry changed (a modal window came
// or went). Returns a token for unsubscribe().
unsigned subscribe(std::function<void()> listener);
void unsubscribe(unsigned token);

}  // namespace busy
