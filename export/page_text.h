// A long text an export takes from the editor's page (the HTML, the Word
// file as base64), a piece at a time. Each answer is taken over as UTF-8
// without going through JSON, and a book's text comes as pieces of about
// 260,000 characters, each asked for once the one before is in: the window's
// main loop never holds a whole book's text in one step, so keys typed
// meanwhile are not kept waiting. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace PageText {

// The page's text, or nothing with why: the page's error when a call into
// it failed, empty when it answered something else.
struct Answer {
    std::optional<std::string> text;
    std::string error;
};

// Runs `body`, an async function body of `web`'s page with each member of
// `args` as a constant, whose answer is {text} or, for a text in pieces,
// {text, id, pieces}: the first piece, and what `oq.exportText(id, i)`
// answers the others by ({text}). done hears the whole text, or nothing
// when the page gave none or broke off.
void fetch(WebKitWebView* web, const std::string& body, const nlohmann::json& args,
           std::function<void(Answer)> done);

}  // namespace PageText
