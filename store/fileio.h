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

// What is left of the open file from its current offset, into out. False
// (with errno set) when a read fails or there is more than maxBytes.
bool readAll(int fd, std::string& out, std::uint64_t maxBytes = UINT64_MAX);

// Replaces path with bytes atomically: a temporary file in the same folder is
// written and synced, renamed over path, and the folder synced. A new file
// gets the given permission bits, else the usual ones (0666 less the umask).
// Answers 0 or an errno; on failure the old file is untouched and no
// temporary is left behind.
int writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
// The same, but only when nothing is at path yet: EEXIST when something is,
// which is then left as it is.
int writeAtomicNew(const std::string& path, std::string_view bytes);

// How long a write's temporary file must have been left alone before it is
// taken for what remains of a write that was killed halfway.
inline constexpr double kStaleWriteAge = 600;

// Removes, below folder (hidden folders too, symbolic links not followed),
// the temporary files writeAtomic leaves when it is killed halfway, those
// unchanged for kStaleWriteAge seconds. The number removed.
int removeStaleWrites(const std::string& folder);

// Whether the item named `name` in the open folder dirfd is a regular file
// unchanged for kStaleWriteAge seconds.
bool isStaleFile(int dirfd, const char* name);

// Creates the folder with all missing parents. True when it now exists as a
// folder (also when it existed before).
bool makeDirs(const std::string& path);

// Existence tests following symbolic links.
bool exists(const std::string& path);
bool isDir(const std::string& path);
bool isFile(const std::string& path);  // a regular file

}  // namespace FS
