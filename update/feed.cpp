#include "update/feed.h"

#include "platform/json_text.h"
#include "store/unicode.h"

#include <unicode/uchar.h>

#include <limits>

namespace update {
namespace {

using Json = nlohmann::json;

// Reads one optional member into `out`; false when it has the wrong type.
bool readString(const Json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool readInteger(const Json& object, const char* key, std::optional<std::int64_t>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (!it->is_number_integer())
        return false;
    out = it->get<std::int64_t>();
    return true;
}

}  // namespace

std::optional<Release> decodeRelease(std::string_view body) {
    const auto json = platform::parseJSONText(body);
    if (!json || !json->is_object())
        return std::nullopt;
    std::optional<std::string> version, url;
    Release release;
    const bool typed = readString(*json, "version", version) && readString(*json, "url", url) &&
                       readInteger(*json, "build", release.build) &&
                       readString(*json, "zip_url", release.zipUrl) &&
                       readString(*json, "zip_sha256", release.zipSha256) &&
                       readString(*json, "zip_sig", release.zipSig) &&
                       readString(*json, "notes_en", release.notesEn) &&
                       readString(*json, "notes_zh", release.notesZh);
    if (!typed || !version || !url)
        return std::nullopt;
    release.version = std::move(*version);
    release.url = std::move(*url);
    return release;
}

std::optional<std::string> normalizedDigest(std::string_view text) {
    std::string digest = FS::trimWhere(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
    if (digest.size() != 64)
        return std::nullopt;
    for (char& c : digest) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return digest;
}

}  // namespace update
