/*
 * Turns native strings and JSON values into script text for the page, and turns names the page
 * hands back into their bytes. jsonText() first refuses what cannot be written, then has strings
 * that are not UTF-8 rewritten by pageText(), dumps compactly and escapes slashes. jsString()
 * takes the same path for one string, without the refusal. pageBytes() undoes pageText(), so both,
 * and hasPageBytes(), must agree on the same byte ranges.
 */
#include "web/js_encode.h"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

// dump() leaves "/" bare and doubles a backslash, so the backslash added here starts an escape of
// its own: "</p>" becomes "<\/p>", which parses back to the same text.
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

// One bad element at any depth refuses the whole value: [1, NaN] reaches the page as null, not as
// [1, null]. Empty containers pass.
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

// g_utf8_validate_len() also refuses a NUL byte, so a string holding one takes the long way
// through pageText(), which copies the NUL as it is.
bool validUTF8(std::string_view s) {
    return g_utf8_validate_len(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// The second byte of every character of U+FDD0..U+FDEF, after EF.
constexpr unsigned char kLead0 = 0xEF, kLead1 = 0xB7;

// Whether a value holds a string or key that is not valid UTF-8.
bool needsPageText(const nlohmann::json& v) {
    if (v.is_string())
        return !validUTF8(v.get_ref<const std::string&>());
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (!validUTF8(it.key()) || needsPageText(it.value()))
                return true;
        return false;
    }
    if (v.is_array())
        for (const auto& e : v)
            if (needsPageText(e))
                return true;
    return false;
}

nlohmann::json withPageText(const nlohmann::json& v) {
    if (v.is_string())
        return pageText(v.get_ref<const std::string&>());
    if (v.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it)
            out[pageText(it.key())] = withPageText(it.value());
        return out;
    }
    if (v.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v)
            out.push_back(withPageText(e));
        return out;
    }
    return v;
}

}  // namespace

std::string pageText(std::string_view bytes) {
    if (validUTF8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    // Needs a byte of 0x80 or more, or the first half would fall below its range. 0xE9 gives EF B7
    // 96 (0x90 + 14 - 8), then EF B7 A9 (0xA0 + 9).
    auto escape = [&](unsigned char b) {
        out += static_cast<char>(kLead0);
        out += static_cast<char>(kLead1);
        out += static_cast<char>(0x90 + ((b >> 4) - 8));
        out += static_cast<char>(kLead0);
        out += static_cast<char>(kLead1);
        out += static_cast<char>(0xA0 + (b & 0x0F));
    };
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
            ++i;
            continue;
        }
        const gchar* start = reinterpret_cast<const gchar*>(p + i);
        const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(n - i));
        // -1 marks an invalid sequence, -2 one cut off by the end. Only one byte is consumed, so
        // the next is judged afresh: in C3 41 the C3 is escaped and the "A" stays.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            escape(p[i]);
            ++i;
            continue;
        }
        const size_t len = static_cast<size_t>(g_utf8_next_char(start) - start);
        if (c >= 0xFDD0 && c <= 0xFDEF) {
            // The range itself, so that decoding gives back exactly these bytes.
            for (size_t k = 0; k < len; ++k)
                escape(p[i + k]);
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

bool hasPageBytes(std::string_view text) {
    // A pair takes six bytes. Adding 5 to i, instead of subtracting it from the unsigned size,
    // keeps a shorter text from wrapping around.
    for (size_t i = 0; i + 5 < text.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
        if (p[0] == kLead0 && p[1] == kLead1 && p[2] >= 0x90 && p[2] <= 0x97 && p[3] == kLead0 && p[4] == kLead1 &&
            p[5] >= 0xA0 && p[5] <= 0xAF)
            return true;
    }
    return false;
}

std::string pageBytes(std::string_view text) {
    if (!hasPageBytes(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
        if (i + 5 < text.size() && p[0] == kLead0 && p[1] == kLead1 && p[2] >= 0x90 && p[2] <= 0x97 &&
            p[3] == kLead0 && p[4] == kLead1 && p[5] >= 0xA0 && p[5] <= 0xAF) {
            // Joins the two halves again: 0x96 and 0xA9 give ((6 + 8) << 4) | 9 = 0xE9.
            out += static_cast<char>(((p[2] - 0x90 + 8) << 4) | (p[5] - 0xA0));
            i += 6;
        } else {
            out += text[i];
            ++i;
        }
    }
    // pageText() leaves valid strings alone, so a valid result means the pairs were the text's own
    // characters, and they are kept.
    return validUTF8(out) ? std::string(text) : out;
}

std::string jsString(std::string_view s) {
    nlohmann::json j = pageText(s);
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
    // Checked first so that a value whose strings are all valid is dumped without copying its
    // tree.
    if (needsPageText(value))
        return escapeSlashes(withPageText(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return escapeSlashes(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void mergeReply(const nlohmann::json& source, nlohmann::json& target) {
    if (!source.is_object() || !target.is_object())
        return;
    // Values are replaced whole; nested objects are not merged.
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
    // Boundaries are UTF-16 offsets into u. With n = 2 and "e", U+0301, "xy", end goes 0, 2, 3, so
    // the accent stays with its letter. n = 0 gives an empty text.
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
