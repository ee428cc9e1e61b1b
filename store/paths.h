// Path identity: when two path texts name one file, and the fixed-length
// document key derived from a path.
//
// Two normalisations exist:
//  - FS::norm is text only ("." and empty parts dropped, ".." removing the
//    part before it, always absolute). The folder services compare paths by it.
//  - Paths::key resolves symbolic links through the nearest existing ancestor,
//    converts to NFC and lowercases when the volume ignores case. Access rules,
//    the identity index, history folders and recent files compare by it.
// Nothing is cached: every call looks at the file system anew, from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace FS {

// The plain normalisation; never touches the disk. "" , "/" and ".." give "/";
// "a/b" gives "/a/b".
std::string norm(std::string_view path);

// Whether path lies strictly below root, compared as normalised text with
// canonical Unicode equivalence (no disk access, no case folding). A folder
// is not inside itself; an empty root or "/" holds nothing.
bool isInside(std::string_view path, std::string_view root);

// path relative to root when it lies below it, else its last component.
std::string relativeName(std::string_view path, std::string_view root);

// The last component of a path ("/" for the root itself).
std::string lastComponent(std::string_view path);

// The path without its last component ("/" for a child of the root).
std::string parentPath(std::string_view path);

// Where an item found below newPath lay before newPath was moved from
// oldPath: item with the prefix newPath replaced by oldPath (oldPath itself
// for anything else).
std::string formerPath(std::string_view item, std::string_view oldPath, std::string_view newPath);

// The first 32 lowercase hex digits of SHA-256 over the UTF-8 bytes of text.
// Callers pass a path key.
std::string docKey(std::string_view text);

// The longest a file name may be, in bytes, on the file systems documents
// live on.
inline constexpr std::size_t kNameMax = 255;

// A file name made from an item's name and a suffix ("b.md" and ".json"):
// name + suffix when that fits in kNameMax bytes; else the name cut between
// two characters, "~" and 16 hexadecimal digits of the whole name's hash, then
// the suffix, so that two long names with the same beginning still get names
// of their own.
std::string fitName(std::string_view name, std::string_view suffix);

}  // namespace FS

namespace Paths {

// Symbolic links resolved through the nearest existing ancestor; the missing
// tail is kept as written. No NFC, no case folding.
std::string canonical(std::string_view path);

// Whether names on the volume of the path (or its nearest existing ancestor)
// ignore letter case. A volume that cannot be asked at all counts as
// case-insensitive.
bool isCaseInsensitiveVolume(std::string_view path);

// The path key: canonical, NFC, lowercased on a case-insensitive volume. A
// path that is not valid UTF-8 keeps its bytes (no NFC, no folding).
std::string key(std::string_view path);

// Whether two paths name one file: equal texts (canonically equivalent)
// without disk access, else equal keys.
bool same(std::string_view a, std::string_view b);

// Whether the path lies in a trash folder: "/.Trash/" or "/.Trashes/"
// anywhere in the text, this user's freedesktop trash
// ($XDG_DATA_HOME/Trash/) or a "/.Trash-<uid>/" folder on another mount.
// Plain text test, case-sensitive.
bool isInTrash(std::string_view path);

}  // namespace Paths
