// The program exactly as shipped, with its real editor page, and one more
// application action for the tests that drive it from the keyboard: "probe"
// takes a string, runs it as the body of an async function in the page of
// the active window's selected tab, and prints "probe: " and the JSON of
// what it answered (or "probe-error: " and why), so a test can read what
// the page shows after the keys it sent.
#include "app/application.h"
#include "platform/gobject_ptr.h"
#include "web/page_call.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void probe(GSimpleAction*, GVariant* parameter, gpointer app) {
    const std::string body = g_variant_get_string(parameter, nullptr);
    GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(app));
    HostWindow* host = active ? HostWindow::of(GTK_WIDGET(active)) : nullptr;
    DocWin* win = host ? DocWin::selectedIn(*host) : nullptr;
    if (!win) {
        say("probe-error: no document window is active");
        return;
    }
    callPageFunction(win->web(), body, nlohmann::json::object(), [](PageAnswer answer) {
        if (answer.value)
            say("probe: " + answer.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        else
            say("probe-error: " + answer.error);
    });
}

// Adds the action once the program has made its application.
gboolean addProbe(gpointer) {
    GApplication* app = g_application_get_default();
    if (!app || !g_application_get_is_registered(app))
        return G_SOURCE_CONTINUE;
    platform::GRef<GSimpleAction> action =
        platform::GRef<GSimpleAction>::adopt(g_simple_action_new("probe", G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(probe), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    g_timeout_add(20, addProbe, nullptr);
    return runNoravi(argc, argv);
}
