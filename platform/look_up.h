// Showing a word's definition next to it, where the desktop has a dictionary
// service for that.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform {

// Shows the definition of text over view at (x, y), measured from the view's
// top-left corner. Returns whether anything was shown; the page offers its
// own help when not.
bool showDefinition(GtkWidget* view, const std::string& text, double x, double y);

}  // namespace platform
