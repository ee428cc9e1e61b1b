// One page request as the dispatcher hands it to a command, and the typed
// reading of its keys. A key that is absent or of another type gives nothing
// and the command takes its default; no command rejects a request for a
// malformed key.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// true and false; also the numbers 0 and 1.
std::optional<bool> jsonBool(const nlohmann::json& v);
// A number with an integral value that fits a 64-bit integer.
std::optional<std::int64_t> jsonInt(const nlohmann::json& v);
// Any number.
std::optional<double> jsonNumber(const nlohmann::json& v);
// Only strings.
std::optional<std::string> jsonString(const nlohmann::json& v);

struct PageRequest {
    std::string cmd;
    std::int64_t id = 0;
    bool noReply = true;    // "id" absent or not an integer: never answered
    std::string path;       // "path" when it is a string, else ""
    const nlohmann::json& body;

    // The member, or nullptr when absent.
    const nlohmann::json* member(std::string_view key) const;
    std::optional<bool> boolKey(std::string_view key) const;
    std::optional<std::int64_t> intKey(std::string_view key) const;
    std::optional<double> numberKey(std::string_view key) const;
    std::optional<std::string> stringKey(std::string_view key) const;
};
