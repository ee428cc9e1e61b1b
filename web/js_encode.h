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

// File names need not be valid UTF-8, while the page's strings must be. A
// string that is not reaches the page in a form that can be turned back:
// each byte outside a valid sequence (and each byte of a character of the
// range used for this) becomes two noncharacters, U+FDD0 + (byte >> 4) - 8
// and U+FDE0 + (byte & 15). Noncharacters are set aside for a program's own
// use and are not typed, so the page shows and returns such a name as it got
// it. Valid UTF-8 is left as it is.
std::string pageText(std::string_view bytes);
// The bytes back from that form: the pairs turned into bytes when that gives
// text that is not valid UTF-8 (only such strings are ever encoded), else
// the text as it is.
std::string pageBytes(std::string_view text);
// Whether text holds anything pageBytes would turn back.
bool hasPageBytes(std::string_view text);

// The string as a JSON string literal, quotes included. Never fails; bytes
// that are not UTF-8 are carried in the form of pageText.
std::string jsString(std::string_view s);

// The string, or JSON null when there is none.
nlohmann::json jsonValue(const std::optional<std::string>& s);

// The JSON text of any value, bare strings, numbers and literals included;
// "null" when the value cannot be written (a NaN, for one). Strings (and
// keys) that are not UTF-8 are carried in the form of pageText.
std::string jsonText(const nlohmann::json& value);

// Copies every entry of source into target; source wins where both have a key.
// A target that is not an object is left alone.
void mergeReply(const nlohmann::json& source, nlohmann::json& target);

// The first n grapheme clusters of a UTF-8 text (the whole text when shorter).
std::string firstGraphemes(std::string_view text, std::size_t n);
