/*
 * Decodes the feed's JSON into a Release and prepares its free text for display or comparison.
 * decodeRelease() checks member types and the shape of the version, but hands the notes and the
 * digest on as they came. The caller passes those through cleanNotes() and normalizedDigest() when
 * it needs them. The functions share no state, and bad input shows up as an empty optional or
 * false, except in cleanNotes(), which drops what it cannot show.
 */
#include "update/feed.h"

#include "platform/json_text.h"
#include "store/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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
    // The JSON library counts an unsigned number as an integer too, so this case must come first.
    // Read straight as signed, 9223372036854775808 would wrap to a negative build; here it is
    // refused. A number written as 1.0 is a float and fails the integer test below.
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
    // An absent member still reads as true and leaves its optional empty, so the presence of
    // version and url needs the separate test below.
    const bool typed = readString(*json, "version", version) && readString(*json, "url", url) &&
                       readInteger(*json, "build", release.build) &&
                       readString(*json, "zip_url", release.zipUrl) &&
                       readString(*json, "zip_sha256", release.zipSha256) &&
                       readString(*json, "notes_en", release.notesEn) &&
                       readString(*json, "notes_zh", release.notesZh) &&
                       readString(*json, "release_sig", release.releaseSig);
    if (!typed || !version || !url || !isPlainVersion(*version))
        return std::nullopt;
    release.version = std::move(*version);
    release.url = std::move(*url);
    return release;
}

bool isPlainVersion(std::string_view version) {
    if (version.empty() || version.size() > kMaxVersionLength || version.front() == '.' || version.back() == '.')
        return false;
    char previous = 0;
    for (char c : version) {
        if (!((c >= '0' && c <= '9') || (c == '.' && previous != '.')))
            return false;
        previous = c;
    }
    return true;
}

std::string cleanNotes(std::string_view notes) {
    std::string out;
    std::size_t characters = 0, lines = 1;
    const auto length = static_cast<std::int32_t>(notes.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        // Moves i past one whole UTF-8 sequence and sets c negative for ill-formed bytes, which
        // are then dropped. A carriage return goes as a control character, so "\r\n" gives a
        // single line break.
        U8_NEXT(notes.data(), i, length, c);
        // Format characters are invisible, and some reorder or join what
        // follows them (U+202E, U+2066, U+200D): none of them is shown.
        const int type = c < 0 ? U_UNASSIGNED : u_charType(c);
        if (c < 0 || type == U_FORMAT_CHAR || (type == U_CONTROL_CHAR && c != '\n' && c != '\t'))
            continue;
        // A label breaks the line at each of these as at a line break.
        const bool lineBreak = c == '\n' || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        // Tested before the character is added: exactly 3000 kept characters pass whole, and the
        // 3001st brings the "…". As lines starts at 1, the 40th break is the one that cuts.
        // Dropped characters never reach this count.
        if (characters == kMaxNotesCharacters || (lineBreak && lines == kMaxNotesLines)) {
            out += "…";
            break;
        }
        ++characters;
        if (lineBreak) {
            ++lines;
            out += '\n';
        } else if (c == '\t') {
            out += ' ';
        } else {
            out.append(notes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::optional<std::string> normalizedDigest(std::string_view text) {
    std::string digest = FS::trimWhere(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
    // The size is in bytes, which equals digits only because the loop below refuses anything
    // outside ASCII hex.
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
