// Turning native values into script text for calls into the page.
//
// Every argument of a native-to-page call is JSON text: strings as JSON
// string literals, absent values as null, structures as compact JSON. "/" is
// written as "\/" so that no value can close a <script> element or start a
// comment when a script is pasted into markup.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The string as a JSON string literal, quotes included. Never fails; bytes
// that are not UTF-8 become U+FFFD.
std::string jsString(std::string_view s);

// The string, or JSON null when there is none.
nlohmann::json jsonValue(const std::optional<std::string>& s);

// The JSON text of any value, bare strings, numbers and literals included;
// "null" when the value cannot be written (a NaN, for one).
std::string jsonText(const nlohmann::json& value);

// Copies every entry of source into target; source wins where both have a key.
// A target that is not an object is left alone.
void mergeReply(const nlohmann::json& source, nlohmann::json& target);

// The first n grapheme clusters of a UTF-8 text (the whole text when shorter).
std::string firstGraphemes(std::string_view text, std::size_t n);
