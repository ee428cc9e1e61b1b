// Calls into the page: evaluation of script text and of async function
// bodies in a web view.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Completion of a page call: on error prints "JSERR", the first 60
// characters (grapheme clusters) of the script and the error's description.
void logScriptError(const char* errorMessage, std::string_view script);

// Evaluates script in the page's main frame; failures go to logScriptError.
void evaluatePageScript(WebKitWebView* web, const std::string& script);

// Runs an async function body in the page and hands its JSON result to done
// (null for undefined), or nothing when the call failed.
void callPageAsync(WebKitWebView* web, const std::string& body,
                   std::function<void(std::optional<nlohmann::json>)> done);

// The outcome of a page function call: its JSON result (null for undefined),
// or the reason it has none.
struct PageAnswer {
    std::optional<nlohmann::json> value;
    std::string error;
};

// The script of an async function body with each member of `args` (a JSON
// object) as a constant of that name.
std::string pageFunctionScript(const std::string& body, const nlohmann::json& args);

// Runs an async function body in the page with each member of `args` (a JSON
// object) as a constant of that name, and hands the outcome to done.
void callPageFunction(WebKitWebView* web, const std::string& body, const nlohmann::json& args,
                      std::function<void(PageAnswer)> done);

// The JSON form of a script value, or nothing when it has none.
std::optional<nlohmann::json> jsonOfValue(JSCValue* value);

// A message the page posted, as JSON, or nothing when it has no JSON form. A
// string member "text" (a whole document in a save) is taken over as UTF-8
// directly: through JSON text it would be escaped, copied and parsed again on
// the main thread, which on a large document holds up every window. Half of
// a character (a lone surrogate) in it becomes U+FFFD.
std::optional<nlohmann::json> messageOfValue(JSCValue* value);
