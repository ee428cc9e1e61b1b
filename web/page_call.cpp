#include "web/page_call.h"

#include "platform/diag.h"
#include "platform/gobject_ptr.h"
#include "platform/json_text.h"
#include "web/js_encode.h"

#include <memory>

void logScriptError(const char* errorMessage, std::string_view script) {
    platform::diag::line("JSERR " + firstGraphemes(script, 60) + " " + (errorMessage ? errorMessage : ""));
}

namespace {

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> script(static_cast<std::string*>(data));
    platform::GErrorPtr error;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
    if (value)
        g_object_unref(value);
    if (error)
        logScriptError(error.message(), *script);
}

struct AsyncCall {
    std::function<void(PageAnswer)> done;
};

void onAsyncFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
    platform::GErrorPtr error;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out());
    auto owned = platform::adoptGRef(value);
    PageAnswer answer;
    if (error)
        answer.error = error.message() ? error.message() : "";
    else if (!value)
        answer.error = "no result";
    else if (!(answer.value = jsonOfValue(value)))
        answer.error = "result has no JSON form";
    call->done(std::move(answer));
}

}  // namespace

void evaluatePageScript(WebKitWebView* web, const std::string& script) {
    if (!web)
        return;
    // Only the opening of the script is ever logged; an answer that carries
    // a whole document is not kept twice while the page runs it.
    webkit_web_view_evaluate_javascript(web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, onEvaluated, new std::string(firstGraphemes(script, 60)));
}

void callPageAsync(WebKitWebView* web, const std::string& body,
                   std::function<void(std::optional<nlohmann::json>)> done) {
    callPageFunction(web, body, nullptr,
                     [done = std::move(done)](PageAnswer answer) { done(std::move(answer.value)); });
}

void callPageFunction(WebKitWebView* web, const std::string& body, const nlohmann::json& args,
                      std::function<void(PageAnswer)> done) {
    if (!web) {
        done({std::nullopt, "no web view"});
        return;
    }
    // WebKit's own argument dictionary cannot carry Booleans, so each
    // argument is a constant of the body, written as JSON text.
    std::string script;
    if (args.is_object())
        for (const auto& [name, value] : args.items())
            script += "const " + name + " = " + jsonText(value) + ";\n";
    script += body;
    webkit_web_view_call_async_javascript_function(web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, onAsyncFinished,
                                                   new AsyncCall{std::move(done)});
}

std::optional<nlohmann::json> messageOfValue(JSCValue* value) {
    if (!value || !jsc_value_is_object(value) || !jsc_value_object_has_property(value, "text"))
        return jsonOfValue(value);
    auto text = platform::adoptGRef(jsc_value_object_get_property(value, "text"));
    if (!text || !jsc_value_is_string(text.get()))
        return jsonOfValue(value);
    auto bytes = platform::adoptGRef(jsc_value_to_string_as_bytes(text.get()));
    if (!bytes || !jsc_value_object_delete_property(value, "text"))
        return jsonOfValue(value);
    std::optional<nlohmann::json> body = jsonOfValue(value);
    if (!body || !body->is_object())
        return body;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::string utf8(data ? data : "", size);
    bytes.reset();
    if (!g_utf8_validate_len(utf8.data(), utf8.size(), nullptr)) {
        platform::GCharPtr valid(g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size())));
        utf8 = valid.get();
    }
    (*body)["text"] = std::move(utf8);
    return body;
}

std::optional<nlohmann::json> jsonOfValue(JSCValue* value) {
    if (!value)
        return std::nullopt;
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return nlohmann::json(nullptr);
    platform::GCharPtr text(jsc_value_to_json(value, 0));
    if (!text)
        return std::nullopt;
    return platform::parseJSONText(text.get());
}
