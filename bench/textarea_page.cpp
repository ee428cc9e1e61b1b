// The floor of the page benchmark: a bare <textarea> holding a document, in
// the program's own kind of web view and window, measured by the editor
// page's own benchmark code (page/src/bench.js). It prints the page's
// "bench" lines as the program does ("JS: bench …") and runs until its
// window is closed or it is ended.
//
//   noravi-textarea-page DOCUMENT BENCH_JS
#include "platform/gobject_ptr.h"
#include "web/web_context.h"
#include "window/host_window.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {

std::string fileText(const char* path) {
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &text, &length, nullptr))
        return {};
    platform::GCharPtr owner(text);
    return std::string(text, length);
}

std::string pageFor(const std::string& document, const std::string& benchJs) {
    platform::GCharPtr escaped(g_markup_escape_text(document.data(), static_cast<gssize>(document.size())));
    // The module's exports stay unused; createBench is what it is there for.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
           "html,body{margin:0;height:100%}textarea{box-sizing:border-box;width:100%;height:100%;"
           "border:0;padding:24px 15%;font:17px/1.6 serif;resize:none}"
           "</style></head><body><textarea id=\"t\" spellcheck=\"false\">" +
           std::string(escaped.get()) +
           "</textarea><script type=\"module\">\n" + benchJs +
           "\nconst bench = createBench((msg) => webkit.messageHandlers.app.postMessage(msg));\n"
           "bench.enable(true);\n"
           "const t = document.getElementById('t');\n"
           "t.focus();\n"
           "t.setSelectionRange(0, 0);\n"
           "bench.editable(t.value.length);\n"
           "</script></body></html>";
}

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer) {
    platform::GCharPtr text(jsc_value_to_string(value));
    std::printf("JS: %s\n", text ? text.get() : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DOCUMENT BENCH_JS\n", argv[0]);
        return 2;
    }
    const std::string document = fileText(argv[1]);
    const std::string benchJs = fileText(argv[2]);
    if (benchJs.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }
    gtk_init();
    adw_init();

    auto manager = platform::adoptGRef(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler(manager.get(), "app", nullptr);
    g_signal_connect(manager.get(), "script-message-received::app", G_CALLBACK(onMessage), nullptr);
    auto view = WebContext::newWebView(manager.get());

    // The program's own kind of window around the view, transparent where
    // the page is, as a document window has it: on a display without a GPU
    // the window's own drawing is part of every keystroke's cost.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view.get(), &clear);
    HostWindow& host = HostWindow::create(nullptr);
    GtkWidget* window = GTK_WIDGET(host.window());
    gtk_window_set_title(GTK_WINDOW(window), "textarea floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 780);
    adw_tab_view_append(host.tabView(), GTK_WIDGET(view.get()));
    webkit_web_view_load_html(view.get(), pageFor(document, benchJs).c_str(), "about:blank");
    gtk_window_present(GTK_WINDOW(window));
    // Keys go to the focused widget: without this a click places the caret in
    // the textarea but typing goes nowhere.
    gtk_widget_grab_focus(GTK_WIDGET(view.get()));

    bool open = true;
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = false; }),
                     &open);
    while (open)
        g_main_context_iteration(nullptr, TRUE);
    return 0;
}
