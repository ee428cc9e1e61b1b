#include "web/page_call.h"

#include "platform/diag.h"
#include "platform/gobject_ptr.h"
#include "platform/json_text.h"
#include "web/js_encode.h"

#include <cstdint>
#include <memory>
#include <string_view>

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

std::string pageFunctionScript(const std::string& body, const nlohmann::json& args) {
    // WebKit's own argument dictionary cannot carry Booleans, so each
    // argument is a constant of the body, written as JSON text.
    std::string script;
    if (args.is_object())
        for (const auto& [name, value] : args.items())
            script += "const " + name + " = " + jsonText(value) + ";\n";
    return script + body;
}

void callPageFunction(WebKitWebView* web, const std::string& body, const nlohmann::json& args,
                      std::function<void(PageAnswer)> done) {
    if (!web) {
        done({std::nullopt, "no web view"});
        return;
    }
    const std::string script = pageFunctionScript(body, args);
    webkit_web_view_call_async_javascript_function(web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, onAsyncFinished,
                                                   new AsyncCall{std::move(done)});
}

namespace {

// The number of UTF-16 code units of a UTF-8 text: one per sequence, two for
// the four-byte ones.
std::uint64_t utf16Length(std::string_view utf8) {
    std::uint64_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

// A script string as UTF-8, or nothing when it does not convert whole (the
// conversion stops at a lone surrogate, and a text cut short there must never
// be taken for the whole).
std::optional<std::string> utf8OfString(JSCValue* text) {
    auto bytes = platform::adoptGRef(jsc_value_to_string_as_bytes(text));
    auto length = platform::adoptGRef(jsc_value_object_get_property(text, "length"));
    if (!bytes || !length || !jsc_value_is_number(length.get()))
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::string utf8(data ? data : "", size);
    if (utf16Length(utf8) != static_cast<std::uint64_t>(jsc_value_to_double(length.get())) ||
        !g_utf8_validate_len(utf8.data(), utf8.size(), nullptr))
        return std::nullopt;
    return utf8;
}

}  // namespace

std::optional<nlohmann::json> messageOfValue(JSCValue* value) {
    if (!value || !jsc_value_is_object(value) || !jsc_value_object_has_property(value, "text"))
        return jsonOfValue(value);
    auto text = platform::adoptGRef(jsc_value_object_get_property(value, "text"));
    if (!text || !jsc_value_is_string(text.get()))
        return jsonOfValue(value);
    std::optional<std::string> utf8 = utf8OfString(text.get());
    if (!utf8) {
        // Half of a character becomes U+FFFD, as it would in any file.
        auto whole = platform::adoptGRef(jsc_value_object_invoke_method(text.get(), "toWellFormed", G_TYPE_NONE));
        if (whole && jsc_value_is_string(whole.get()))
            utf8 = utf8OfString(whole.get());
    }
    if (!utf8 || !jsc_value_object_delete_property(value, "text"))
        return jsonOfValue(value);
    std::optional<nlohmann::json> body = jsonOfValue(value);
    if (body && body->is_object())
        (*body)["text"] = std::move(*utf8);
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
