// noravi: one window showing the editor page. The page's "log" messages are
// printed as "JS: ..." lines.
#include "platform/diag.h"
#include "platform/gobject_ptr.h"
#include "window/page_source.h"
#include "window/web_context.h"

#include <adwaita.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <string>

namespace {

std::string logText(const nlohmann::json& msg) {
    if (msg.is_null())
        return {};
    if (msg.is_string())
        return msg.get<std::string>();
    return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void onPageMessage(WebKitUserContentManager*, JSCValue* value, gpointer) {
    platform::GCharPtr text(jsc_value_to_json(value, 0));
    if (!text)
        return;
    auto body = nlohmann::json::parse(text.get(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return;
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string() || *cmd != "log")
        return;
    auto msg = body.find("msg");
    platform::diag::line("JS: " + (msg == body.end() ? std::string() : logText(*msg)));
}

void onActivate(GtkApplication* app, gpointer) {
    auto manager = platform::adoptGRef(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler(manager.get(), "app", nullptr);
    g_signal_connect(manager.get(), "script-message-received::app", G_CALLBACK(onPageMessage), nullptr);

    auto view = WebContext::newWebView(manager.get());
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "noravi");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));

    g_signal_connect(view.get(), "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer) {
                         platform::diag::line(std::string("nav fail ") + error->message);
                         return FALSE;
                     }),
                     nullptr);
    PageLoad::load(view.get(), PageLoad::source());
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    auto app = platform::adoptGRef(adw_application_new("page.noravi.Noravi", G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), nullptr);
    return g_application_run(G_APPLICATION(app.get()), argc, argv);
}
