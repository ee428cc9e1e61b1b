// Reading JSON text that comes from outside: files on disk (some arrive
// through synced folders) and messages from the page.
//
// Everything that later walks a value (merging, the finite-number check,
// writing it out) recurses once per level of nesting, so a value nested
// deeply enough would overflow the stack. Text nested deeper than
// kJSONDepthLimit therefore counts as malformed, like text that is not JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace platform {

inline constexpr int kJSONDepthLimit = 256;

// The parsed text, or nothing when it is not JSON or nests too deeply.
// Never throws.
std::optional<nlohmann::json> parseJSONText(std::string_view text);

}  // namespace platform
