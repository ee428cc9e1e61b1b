// The update feed: one JSON object describing the latest release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct Release {
    std::string version;
    std::optional<std::int64_t> build;
    // The release page, opened in the browser.
    std::string url;
    // The update archive, its SHA-256 as announced (not yet normalised) and
    // the base64 Ed25519 signature over updateStatement().
    std::optional<std::string> zipUrl;
    std::optional<std::string> zipSha256;
    std::optional<std::string> zipSig;
    std::optional<std::string> notesEn;
    std::optional<std::string> notesZh;
};

// The feed's text reaches the offer's title and body: a version is a short
// run of digits and dots, and the notes are cut down to what an alert can
// show, without the characters that could make them say something else.
inline constexpr std::size_t kMaxVersionLength = 32;
inline constexpr std::size_t kMaxNotesCharacters = 3000;
inline constexpr std::size_t kMaxNotesLines = 40;

// The release in a feed answer, or nothing when the answer is not a JSON
// object, lacks "version" or "url", has a known member of the wrong type, or
// a version that is not isPlainVersion(). Unknown members are ignored; null
// counts as absent. The notes come cleaned (cleanNotes()).
std::optional<Release> decodeRelease(std::string_view body);

// Digits and dots only ("1.4.0"): a number first and last, no two dots in a
// row, at most kMaxVersionLength characters.
bool isPlainVersion(std::string_view version);

// Notes as an alert shows them: control characters other than line breaks
// and the bidirectional embeddings, overrides and isolates removed (tabs
// become spaces), then cut to kMaxNotesCharacters characters and
// kMaxNotesLines lines, with "…" where they were cut.
std::string cleanNotes(std::string_view notes);

// An announced digest as 64 lowercase hexadecimal digits (case and
// surrounding white space ignored), or nothing when it is not one.
std::optional<std::string> normalizedDigest(std::string_view text);

}  // namespace update
