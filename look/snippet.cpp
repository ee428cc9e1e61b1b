/*
 * Converts snippets between memory, the stored JSON and the list sent to the page. Ids are made
 * afresh on decoding and left out of both JSON forms, so they must not be compared across runs.
 */
#include "look/snippet.h"

#include "platform/gobject_ptr.h"
#include "platform/json_text.h"

#include <glib.h>

#include <set>

Snippet Snippet::make(std::string abbr, std::string text) {
    platform::GCharPtr uuid(g_uuid_string_random());
    return Snippet{uuid.get(), std::move(abbr), std::move(text)};
}

const std::vector<Snippet>& builtinSnippets() {
    // Made once, so the built-ins keep the same ids for the whole run.
    static const std::vector<Snippet> list = {Snippet::make(";date", ""), Snippet::make(";time", "")};
    return list;
}

std::string encodeSnippets(const std::vector<Snippet>& snippets) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& s : snippets)
        array.push_back({{"abbr", s.abbr}, {"text", s.text}});
    // Invalid UTF-8 is written as the replacement character; the default handler would throw.
    return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<Snippet>> decodeSnippets(std::string_view bytes) {
    std::optional<nlohmann::json> j = platform::parseJSONText(bytes);
    if (!j || !j->is_array())
        return std::nullopt;
    std::vector<Snippet> out;
    for (const auto& e : *j) {
        // One bad element refuses the whole list, so a caller never gets a partial list it might
        // save over the full one.
        if (!e.is_object())
            return std::nullopt;
        auto a = e.find("abbr");
        auto t = e.find("text");
        if (a == e.end() || t == e.end() || !a->is_string() || !t->is_string())
            return std::nullopt;
        out.push_back(Snippet::make(a->get<std::string>(), t->get<std::string>()));
    }
    return out;
}

nlohmann::json snippetsForPage(const std::vector<Snippet>& user) {
    // A user's ";date" hides the built-in one even if its text is empty. Duplicates among the
    // user's own snippets are all passed on, in order.
    std::set<std::string> taken;
    for (const auto& s : user)
        taken.insert(s.abbr);
    nlohmann::json out = nlohmann::json::array();
    auto add = [&](const Snippet& s) {
        if (!s.abbr.empty())
            out.push_back({{"abbr", s.abbr}, {"text", s.text}});
    };
    for (const auto& b : builtinSnippets())
        if (!taken.count(b.abbr))
            add(b);
    for (const auto& s : user)
        add(s);
    return out;
}
