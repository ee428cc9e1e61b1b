// Bookmarks: a stored reference to a file or folder that finds it again after
// it was moved or renamed nearby.
//
// A bookmark is a small JSON record of the path, the device, the inode and
// (when the file system knows it) the birth time. Resolving answers the old
// path when it still names the same item; else an item with the same device,
// inode and birth time found by a bounded search around the old place (the
// old parent folder and the folder above it); else the old path when
// something exists there; else nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::bookmark {

// The bookmark bytes of an existing item, or nothing (also for a path that is
// not valid UTF-8).
std::optional<std::string> make(const std::string& path);

// The item's path now, or nothing. Malformed bookmark bytes give nothing.
std::optional<std::string> resolve(std::string_view bytes);

// Standard base64 (one line) and its strict inverse: anything but whole
// groups of the standard alphabet with at most two trailing "=" is nothing.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64DecodeStrict(std::string_view text);

}  // namespace platform::bookmark
