// The update feed: one JSON object describing the latest release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Every text as the feed has it: the signature covers these very bytes.
struct Release {
    std::string version;
    std::optional<std::int64_t> build;
    // The release page, opened in the browser.
    std::string url;
    // The update archive and its SHA-256 as announced (not yet normalised).
    std::optional<std::string> zipUrl;
    std::optional<std::string> zipSha256;
    // The notes, not yet cleaned (cleanNotes()).
    std::optional<std::string> notesEn;
    std::optional<std::string> notesZh;
    // "release_sig": the base64 Ed25519 signature over releaseStatement()
    // (update/verify.h).
    std::optional<std::string> releaseSig;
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
// counts as absent.
std::optional<Release> decodeRelease(std::string_view body);

// Digits and dots only ("1.4.0"): a number first and last, no two dots in a
// row, at most kMaxVersionLength characters.
bool isPlainVersion(std::string_view version);

// Notes as an alert shows them: control characters other than line breaks
// removed (tabs become spaces), and every invisible format character (the
// bidirectional marks, embeddings, overrides and isolates, zero-width spaces
// and joiners); the line and paragraph separators U+2028 and U+2029 become
// line breaks. Then cut to kMaxNotesCharacters characters and kMaxNotesLines
// lines, with "…" where they were cut.
std::string cleanNotes(std::string_view notes);

// An announced digest as 64 lowercase hexadecimal digits (case and
// surrounding white space ignored), or nothing when it is not one.
std::optional<std::string> normalizedDigest(std::string_view text);

}  // namespace update
