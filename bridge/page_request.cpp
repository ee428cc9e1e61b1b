/*
 * Reads loosely typed JSON values into optional C++ values. The free functions each test one
 * value's type and, where it matters, its range; the request's key readers find a member in the
 * body and pass it to the matching function, so an absent key and an unfit value both come out as
 * nothing.
 */
#include "bridge/page_request.h"

#include <cmath>
#include <limits>

std::optional<bool> jsonBool(const nlohmann::json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    // 1.0 counts as true, while 2 and the string "true" give nothing.
    if (v.is_number()) {
        double d = v.get<double>();
        if (d == 0)
            return false;
        if (d == 1)
            return true;
    }
    return std::nullopt;
}

std::optional<std::int64_t> jsonInt(const nlohmann::json& v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        // 3.0 gives 3, and 3.5 gives nothing. The bounds are tested before the cast because
        // casting a double outside the target's range is undefined.
        double d = v.get<double>();
        // 2^63 itself does not fit; everything below it in magnitude does.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> jsonNumber(const nlohmann::json& v) {
    if (v.is_number())
        return v.get<double>();
    return std::nullopt;
}

std::optional<std::string> jsonString(const nlohmann::json& v) {
    if (v.is_string())
        return v.get<std::string>();
    return std::nullopt;
}

// The pointer leads into `body`, which the request does not own. A member holding JSON null gives
// a non-null pointer, unlike an absent one.
const nlohmann::json* PageRequest::member(std::string_view key) const {
    if (!body.is_object())
        return nullptr;
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

std::optional<bool> PageRequest::boolKey(std::string_view key) const {
    const auto* v = member(key);
    return v ? jsonBool(*v) : std::nullopt;
}

std::optional<std::int64_t> PageRequest::intKey(std::string_view key) const {
    const auto* v = member(key);
    return v ? jsonInt(*v) : std::nullopt;
}

std::optional<double> PageRequest::numberKey(std::string_view key) const {
    const auto* v = member(key);
    return v ? jsonNumber(*v) : std::nullopt;
}

std::optional<std::string> PageRequest::stringKey(std::string_view key) const {
    const auto* v = member(key);
    return v ? jsonString(*v) : std::nullopt;
}
