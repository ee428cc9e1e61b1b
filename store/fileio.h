// Small file primitives shared by the store: whole-file reads, atomic
// replacement and folder creation. Failures are values (an errno or nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace FS {

// The whole content of a regular file (symbolic links followed); nothing when
// it cannot be opened or read, or names a folder or a device, or holds more
// than maxBytes (then nothing is read).
std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// The size in bytes of what path names (links followed), or nothing.
std::optional<std::uint64_t> fileSize(const std::string& path);

// Replaces path with bytes atomically: a temporary file in the same folder is
// written and synced, renamed over path, and the folder synced. A new file
// gets the given permission bits, else the usual ones (0666 less the umask).
// Answers 0 or an errno; on failure the old file is untouched and no
// temporary is left behind.
int writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
// The same, but only when nothing is at path yet: EEXIST when something is,
// which is then left as it is.
int writeAtomicNew(const std::string& path, std::string_view bytes);

// Creates the folder with all missing parents. True when it now exists as a
// folder (also when it existed before).
bool makeDirs(const std::string& path);

// Existence tests following symbolic links.
bool exists(const std::string& path);
bool isDir(const std::string& path);
bool isFile(const std::string& path);  // a regular file

}  // namespace FS
