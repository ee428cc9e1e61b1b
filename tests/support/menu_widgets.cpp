/*
 * Walks a GTK widget tree depth first to collect widgets by type name, and reads their text
 * property.
 */
#include "tests/support/menu_widgets.h"

namespace testsupport {

namespace {

void collect(GtkWidget* w, const char* typeName, std::vector<GtkWidget*>& out) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        // The name must match exactly, so subclasses are not collected. A match goes in before its
        // own descendants.
        if (std::string(G_OBJECT_TYPE_NAME(c)) == typeName && gtk_widget_get_visible(c))
            out.push_back(c);
        collect(c, typeName, out);
    }
}

}  // namespace

std::vector<GtkWidget*> widgetsOf(GtkWidget* root, const char* typeName) {
    std::vector<GtkWidget*> out;
    collect(root, typeName, out);
    return out;
}

std::string textOf(GtkWidget* button) {
    gchar* text = nullptr;
    // g_object_get hands out a copy, which is freed here.
    g_object_get(button, "text", &text, nullptr);
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

}  // namespace testsupport
