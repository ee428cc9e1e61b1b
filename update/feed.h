// The update feed: one JSON object describing the latest release.
#pragma once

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

// The release in a feed answer, or nothing when the answer is not a JSON
// object, lacks "version" or "url", or has a known member of the wrong type.
// Unknown members are ignored; null counts as absent.
std::optional<Release> decodeRelease(std::string_view body);

// An announced digest as 64 lowercase hexadecimal digits (case and
// surrounding white space ignored), or nothing when it is not one.
std::optional<std::string> normalizedDigest(std::string_view text);

}  // namespace update
