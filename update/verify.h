// Proving that a downloaded update archive is the one its maker released:
// its SHA-256 must match the feed, and the maker's Ed25519 signature must
// cover a statement binding the release's version, build and that digest.
#pragma once

#include "update/feed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// The SHA-256 of the file as 64 lowercase hexadecimal digits, read in
// chunks so a large archive is never held in memory whole; nothing when the
// file cannot be opened or read.
std::optional<std::string> sha256OfFile(const std::string& path);

// The text the maker signs for a release. Each field sits on its own line in
// a fixed order, and build and digest hold no line breaks, so no two releases
// share a statement even when a version contains a line break.
std::string updateStatement(std::string_view version, std::optional<std::int64_t> build,
                            std::string_view sha256Hex);

// Whether signatureBase64 is a valid Ed25519 signature of message under the
// raw 32-byte public key in publicKeyBase64 (both standard base64).
bool verifySignature(std::string_view message, std::string_view signatureBase64,
                     std::string_view publicKeyBase64);

// The id of a release key as its bundles name it: the first 16 lowercase
// hexadecimal digits of the SHA-256 of the raw 32-byte public key. Nothing
// when publicKeyBase64 is not such a key.
std::optional<std::string> keyIdOf(std::string_view publicKeyBase64);

enum class ArchiveCheck {
    ok,
    // No usable digest in the feed, the file unreadable or its digest different.
    checksumMismatch,
    // No signature in the feed, or one that the trusted key does not confirm.
    signatureInvalid,
};

// Checks the archive at archivePath against the release's digest, then the
// release's signature under the trusted key.
ArchiveCheck verifyArchive(const std::string& archivePath, const Release& release,
                           std::string_view trustedKeyBase64);

}  // namespace update
