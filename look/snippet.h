// Text snippets: an abbreviation the page expands while the user types.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Snippet {
    std::string id;  // identity within one run; never stored
    std::string abbr;
    std::string text;

    // A snippet with a fresh random id.
    static Snippet make(std::string abbr, std::string text);
    bool operator==(const Snippet&) const = default;
};

// ";date" and ";time" with empty texts; the page supplies what they expand to.
const std::vector<Snippet>& builtinSnippets();

// The bytes of "snippets.json": an array of {"abbr", "text"}, pretty-printed
// with sorted keys.
std::string encodeSnippets(const std::vector<Snippet>& snippets);
// Reads "snippets.json"; nothing when it is not an array of objects with
// string "abbr" and "text" (other members are ignored).
std::optional<std::vector<Snippet>> decodeSnippets(std::string_view bytes);

// What the page receives: the built-ins the user did not override, then the
// user's snippets, without empty abbreviations, as {"abbr", "text"}.
nlohmann::json snippetsForPage(const std::vector<Snippet>& user);
