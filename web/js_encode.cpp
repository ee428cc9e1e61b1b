#include "web/js_encode.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

std::string escapeSlashes(std::string text) {
    // Inside JSON text a "/" can only occur within a string, never in
    // structure, numbers or literals, so every one of them may be escaped.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

bool encodable(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::number_float:
        return std::isfinite(v.get<double>());
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
        for (const auto& e : v)
            if (!encodable(e))
                return false;
        return true;
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
        return false;
    default:
        return true;
    }
}

}  // namespace

std::string jsString(std::string_view s) {
    nlohmann::json j = std::string(s);
    return escapeSlashes(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json jsonValue(const std::optional<std::string>& s) {
    if (s)
        return *s;
    return nullptr;
}

std::string jsonText(const nlohmann::json& value) {
    if (!encodable(value))
        return "null";
    return escapeSlashes(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void mergeReply(const nlohmann::json& source, nlohmann::json& target) {
    if (!source.is_object() || !target.is_object())
        return;
    for (auto it = source.begin(); it != source.end(); ++it)
        target[it.key()] = it.value();
}

std::string firstGraphemes(std::string_view text, std::size_t n) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return std::string(text.substr(0, n));
    it->setText(u);
    int32_t end = it->first();
    for (std::size_t i = 0; i < n; ++i) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}
