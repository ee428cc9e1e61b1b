/*
 * Turns asynchronous WebKit calls into blocking ones by running the default main context until
 * they finish. evaluate() and callAsync() each start a script and wait for a Pending that the
 * callback fills through finishScript(); loadAndWait() waits in the same way for two load signals,
 * and spinUntil() is the loop under them. Other events are dispatched during a wait, so messages
 * from the page can reach TestWebView's list meanwhile.
 */
#include "tests/support/web_view.h"

#include "web/web_context.h"

#include <gtk/gtk.h>

namespace testsupport {

namespace {

// The outcome of one script call, shared by the waiting caller and the WebKit callback; result
// means nothing until done is set.
struct Pending {
    bool done = false;
    ScriptResult result;
};

// Borrows value and error, which stay the callback's. done is set on both paths, since a failed
// script must end the wait just as a finished one does.
void finishScript(Pending& p, JSCValue* value, GError* error) {
    p.done = true;
    if (!value) {
        p.result.error = error ? error->message : "no result";
        return;
    }
    p.result.ok = true;
    platform::GCharPtr json(jsc_value_to_json(value, 0));
    // Without JSON text, or with text that does not parse, the value is null while ok stays true.
    // The parser is told not to throw, as this runs inside a C callback.
    if (json) {
        auto parsed = nlohmann::json::parse(json.get(), nullptr, false);
        p.result.value = parsed.is_discarded() ? nlohmann::json() : parsed;
    }
}

// Callbacks may come after a test gave up waiting; they hold the state.
using PendingRef = std::shared_ptr<Pending>;

// After a time-out the caller gets a separate result and drops its reference; a late callback then
// writes to the Pending that it keeps alive itself.
ScriptResult wait(const PendingRef& p, std::chrono::milliseconds timeout) {
    if (!spinUntil([&] { return p->done; }, timeout)) {
        ScriptResult r;
        r.error = "timed out";
        return r;
    }
    return p->result;
}

}  // namespace

bool spinUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    bool expired = false;
    // Wakes the loop at the deadline even when nothing else happens.
    guint timer = g_timeout_add_once(static_cast<guint>(timeout.count()),
                                     [](gpointer flag) { *static_cast<bool*>(flag) = true; },
                                     &expired);
    while (!pred() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // The timer removes itself when it fires, so it is removed here only if it has not. Left
    // behind, it would later write to expired, a local that is gone.
    if (!expired)
        g_source_remove(timer);
    // Asked once more, so a condition that came true in the same turn as the deadline still
    // counts.
    return pred();
}

ScriptResult evaluate(WebKitWebView* view, const std::string& script,
                      std::chrono::milliseconds timeout) {
    auto p = std::make_shared<Pending>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            // Takes over the heap copy passed as data, so it is freed when the callback returns.
            std::unique_ptr<PendingRef> p(static_cast<PendingRef*>(data));
            platform::GErrorPtr error;
            auto value = platform::adoptGRef(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, error.out()));
            finishScript(**p, value.get(), error.get());
        },
        new PendingRef(p));
    return wait(p, timeout);
}

ScriptResult callAsync(WebKitWebView* view, const std::string& body, const nlohmann::json& args,
                       std::chrono::milliseconds timeout) {
    std::string script;
    // {"n": 3} puts "const n = 3;" before the body, so each name must be a valid identifier that
    // the body does not declare again. The dump escapes non-ASCII characters and replaces invalid
    // UTF-8 instead of throwing.
    for (const auto& [name, value] : args.items())
        script += "const " + name + " = " +
                  value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ";\n";
    script += body;
    auto p = std::make_shared<Pending>();
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<PendingRef> p(static_cast<PendingRef*>(data));
            platform::GErrorPtr error;
            auto value = platform::adoptGRef(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), res, error.out()));
            finishScript(**p, value.get(), error.get());
        },
        new PendingRef(p));
    return wait(p, timeout);
}

LoadResult loadAndWait(WebKitWebView* view, const std::string& url, std::chrono::milliseconds timeout) {
    // A failed load still ends with WEBKIT_LOAD_FINISHED; wait for that too,
    // so its late event never counts for the next load.
    struct State {
        bool finished = false;
        bool failed = false;
        std::string error;
    };
    auto state = std::make_shared<State>();
    // Both handlers get this one pointer as their data, so it must outlive their connections.
    auto* ref = new std::shared_ptr<State>(state);
    const gulong failed = g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
            auto& s = **static_cast<std::shared_ptr<State>*>(data);
            s.failed = true;
            s.error = error->message;
            return TRUE;  // no error page: it would be one more load
        }),
        ref);
    const gulong changed = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                (*static_cast<std::shared_ptr<State>*>(data))->finished = true;
        }),
        ref);
    webkit_web_view_load_uri(view, url.c_str());
    spinUntil([&] { return state->finished; }, timeout);
    // Disconnected before ref is deleted: after a time-out the load goes on, and its later signals
    // would use a freed pointer.
    g_signal_handler_disconnect(view, failed);
    g_signal_handler_disconnect(view, changed);
    delete ref;
    LoadResult result;
    result.ok = state->finished && !state->failed;
    result.error = !state->finished ? "timed out" : state->error;
    return result;
}

TestWebView::TestWebView(WebKitWebContext* context)
    : manager_(platform::adoptGRef(webkit_user_content_manager_new())),
      messages_(std::make_shared<std::vector<nlohmann::json>>()) {
    webkit_user_content_manager_register_script_message_handler(manager_.get(), "app", nullptr);
    handler_ = g_signal_connect(
        manager_.get(), "script-message-received::app",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
            auto* list = static_cast<std::vector<nlohmann::json>*>(data);
            platform::GCharPtr json(jsc_value_to_json(value, 0));
            // A value without JSON text is kept as null, so each message still adds one entry, in
            // order of arrival.
            auto parsed = nlohmann::json::parse(json ? json.get() : "null", nullptr, false);
            list->push_back(parsed.is_discarded() ? nlohmann::json() : parsed);
        }),
        messages_.get());
    view_ = WebContext::newWebView(manager_.get(), context);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 700);
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_.get()));
    gtk_window_present(GTK_WINDOW(window_));
}

TestWebView::~TestWebView() {
    // The callback holds a bare pointer to the vector in messages_, so it must be gone before the
    // members are destroyed.
    g_signal_handler_disconnect(manager_.get(), handler_);
    webkit_user_content_manager_unregister_script_message_handler(manager_.get(), "app", nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
}

}  // namespace testsupport
