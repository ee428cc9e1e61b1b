// The places a page may reach, as path tests. The checks themselves are
// members of DocWin (isAllowed, mayWrite, mayCreate, canReadImage) and of the
// delegate (isParentOfAuthorizedPath); these are their shared pieces.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// Whether path lies in folder or is the folder itself; both are path keys.
// An empty folder and "/" hold nothing.
bool isPathInside(std::string_view path, std::string_view folder);

// The picture extensions, lowercase.
const std::set<std::string, std::less<>>& imageExtensions();
// The extension of the path's last component, lowercased ("" when none).
std::string lowercaseExtension(std::string_view path);

// A path the page may name at all: absolute, without NUL, and already in its
// plain normal form (no "." or ".." parts, no doubled or trailing slash). The
// access rules compare normalised text while the kernel follows a symbolic
// link before "..", so a path like /w/link/../x.md could pass a check as
// /w/x.md and then be opened somewhere else. Such paths are refused outright.
bool isPagePath(const std::optional<std::string>& path);

// Where the kernel takes an operation on the path: the canonical path, also
// through symbolic links whose target does not exist yet. The rules below
// decide on this. Work that runs later on a queue computes it again and
// acts only when it still agrees with what the rules saw, so a link swapped
// in meanwhile cannot redirect the work.
std::string reachedPath(std::string_view path);

// The places one window may reach besides the writing folder and the rescue
// folder, which are read afresh at every check.
struct AccessPlaces {
    const std::string& folder;                // the window's folder
    const std::optional<std::string>& doc;    // the window's document
    const std::set<std::string>& grantedFiles;  // path keys
    const std::set<std::string>& grantedDirs;   // path keys
};

// Read or act on without changing; also the rule for changing what a
// file holds.
bool mayReadPath(const AccessPlaces& places, const std::optional<std::string>& p);
// Rename, copy, move, trash or bury this item. The rule of reading, but a
// granted folder (the window's folder, the writing folder, a folder the
// user granted, the rescue folder) is never such an item itself: those
// commands build their result in the item's parent, outside the grant. A
// granted file or the window's document counts when it is no folder.
bool mayChangeItem(const AccessPlaces& places, const std::optional<std::string>& p);
// Create files or folders in this folder.
bool mayCreateIn(const AccessPlaces& places, const std::optional<std::string>& folder);
// Serve or inline this picture.
bool mayServeImage(const AccessPlaces& places, const std::string& p);
// The folder is exactly the folder of one of the granted files.
bool isParentOfGrantedFile(const std::set<std::string>& grantedFiles, const std::optional<std::string>& folder);
