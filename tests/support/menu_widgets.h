// Reading the desktop's popup menus the way a person sees them: the visible
// widgets of one type below a widget, and the title of a menu entry.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace testsupport {

// Every visible widget below `root` whose type is named `typeName`
// ("GtkModelButton", "GtkSeparator"), in tree order.
std::vector<GtkWidget*> widgetsOf(GtkWidget* root, const char* typeName);

// A menu entry's title ("" when it has none).
std::string textOf(GtkWidget* button);

}  // namespace testsupport
