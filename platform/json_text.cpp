#include "platform/json_text.h"

namespace platform {

std::optional<nlohmann::json> parseJSONText(std::string_view text) {
    bool tooDeep = false;
    // The parser itself keeps its own stack; the callback only sees how deep
    // each value lies and drops the ones below the limit.
    auto limit = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kJSONDepthLimit) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), limit, false);
    if (tooDeep || v.is_discarded())
        return std::nullopt;
    return v;
}

}  // namespace platform
