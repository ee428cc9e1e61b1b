/*
 * Finds the libadwaita message dialogs among GTK's toplevel windows and reads, answers or destroys
 * them. One walk over the toplevel list serves every function here and hands each dialog to a
 * callback. Reading and answering take only visible dialogs, while closing takes hidden ones too.
 */
#include "tests/support/alerts.h"

#include <adwaita.h>

#include <functional>

namespace testsupport {
namespace {

void forEachAlert(bool visibleOnly, const std::function<void(AdwMessageDialog*)>& fn) {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
        // g_list_model_get_item hands over a reference, so each item is released after the
        // callback, whether it was an alert or not.
        auto* w = static_cast<GtkWidget*>(g_list_model_get_item(tops, i));
        if (ADW_IS_MESSAGE_DIALOG(w) && (!visibleOnly || gtk_widget_get_visible(w)))
            fn(ADW_MESSAGE_DIALOG(w));
        g_object_unref(w);
    }
}

}  // namespace

std::vector<std::string> alertBodies() {
    std::vector<std::string> bodies;
    forEachAlert(true, [&](AdwMessageDialog* d) { bodies.push_back(adw_message_dialog_get_body(d)); });
    return bodies;
}

std::vector<std::string> alertHeadings() {
    std::vector<std::string> headings;
    forEachAlert(true, [&](AdwMessageDialog* d) { headings.push_back(adw_message_dialog_get_heading(d)); });
    return headings;
}

namespace {

GtkWidget* buttonLabelled(GtkWidget* root, const char* label) {
    if (GTK_IS_BUTTON(root) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(root)), label) == 0)
        return root;
    // Searches depth first, since the dialog nests its buttons inside other widgets.
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = buttonLabelled(c, label))
            return found;
    return nullptr;
}

}  // namespace

bool respondToAlert(const std::string& response) {
    GtkWidget* button = nullptr;
    forEachAlert(true, [&](AdwMessageDialog* d) {
        // Once a button is found, later alerts are passed over; an alert whose button cannot be
        // found leaves the search open for the next.
        if (!button && adw_message_dialog_has_response(d, response.c_str()))
            button = buttonLabelled(GTK_WIDGET(d), adw_message_dialog_get_response_label(d, response.c_str()));
    });
    // A click: the response, then the alert closes.
    if (button)
        g_signal_emit_by_name(button, "clicked");
    return button != nullptr;
}

void closeAlerts() {
    // Collected first and destroyed afterwards: destroying a window takes it out of the toplevel
    // list, which would shift the indexes of a walk still going on.
    std::vector<GtkWindow*> alerts;
    forEachAlert(false, [&](AdwMessageDialog* d) { alerts.push_back(GTK_WINDOW(d)); });
    for (GtkWindow* w : alerts)
        gtk_window_destroy(w);
}

}  // namespace testsupport
