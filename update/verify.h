// Proving that a release is its maker's: the maker's Ed25519 signature covers
// a statement of everything the feed says about the release that the
// program shows or uses (its version and build, the page and archive
// addresses, the archive's digest and the notes in each language), and a
// downloaded archive's SHA-256 must match that digest.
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

// The text the maker signs for a release (scripts/sign-update writes the
// same): the line "noravi release", then one line a field, in this order:
// version, build, url, zip_url, zip_sha256, notes_en, notes_zh. A line is the
// field's name, a space, the length in bytes of its value in decimal, a colon
// and the value's bytes exactly as the feed has them, then a line break. An
// absent field has the empty value; the build is written in decimal. The
// lengths keep any value, line breaks and all, from passing for another
// field, and the first line from passing for any other statement.
std::string releaseStatement(const Release& release);

// Whether the release carries a signature ("release_sig") of its statement
// by the key in publicKeyBase64.
bool isSignedBy(const Release& release, std::string_view publicKeyBase64);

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
// release's signature under the trusted key (isSignedBy()).
ArchiveCheck verifyArchive(const std::string& archivePath, const Release& release,
                           std::string_view trustedKeyBase64);

}  // namespace update
