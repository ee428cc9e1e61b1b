#include "tests/support/alerts.h"

#include <adwaita.h>

#include <functional>

namespace testsupport {
namespace {

void forEachAlert(bool visibleOnly, const std::function<void(AdwMessageDialog*)>& fn) {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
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

void closeAlerts() {
    std::vector<GtkWindow*> alerts;
    forEachAlert(false, [&](AdwMessageDialog* d) { alerts.push_back(GTK_WINDOW(d)); });
    for (GtkWindow* w : alerts)
        gtk_window_destroy(w);
}

}  // namespace testsupport
