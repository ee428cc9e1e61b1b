// Unicode helpers for texts that are compared as paths or shown as names.
//
// Every function takes and gives UTF-8. Input that is not valid UTF-8 is
// never half-converted: the helpers hand it back unchanged (or answer false),
// so a path with a broken name keeps its exact bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace FS {

bool isValidUTF8(std::string_view s);
bool isAscii(std::string_view s);

// s without the characters at both ends for which trimmed(c) holds. Stops at
// a byte that is not valid UTF-8, so a broken text is never cut inside it.
std::string trimWhere(std::string_view s, bool (*trimmed)(char32_t));

// Unicode Normalization Form C.
std::string nfc(std::string_view s);

// Locale-independent (root) default lower-case mapping.
std::string lowerRoot(std::string_view s);

// Whether two texts are canonically equivalent (equal after NFC).
bool sameText(std::string_view a, std::string_view b);

// The number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);

// The byte offset just after the first n user-perceived characters of s
// (s.size() when s has fewer).
std::size_t graphemeOffset(std::string_view s, std::size_t n);

// The length of the longest beginning of s that is at most maxBytes long and
// ends between two user-perceived characters (for text that is not valid
// UTF-8: never inside a multi-byte sequence).
std::size_t cutOffset(std::string_view s, std::size_t maxBytes);

}  // namespace FS
