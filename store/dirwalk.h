// Folder listing primitives shared by the folder walks (tree, search, file
// finder, own-words check): descriptor-relative, so a walk never re-resolves
// the whole path of every entry, and never throwing.
#pragma once

#include "store/tree.h"

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace FS {

struct DirEntry {
    std::string_view name;  // valid UTF-8, never "." or ".."
    bool isDir = false;     // the entry itself; a symbolic link is not followed
};

struct EntryTimes {
    double mtime = 0;              // seconds since 1970; 0 when unknown
    std::optional<double> birth;   // creation time when the file system keeps one
    std::optional<std::uint64_t> size;
};

// Opens the folder name relative to dirfd (AT_FDCWD for a path) for listing,
// without following a final symbolic link. -1 on failure.
int openDirAt(int dirfd, const std::string& name);

// Calls fn for every entry of the folder open at fd, in the order the system
// lists them, and closes fd. Names that are not valid UTF-8 are left out:
// nothing could name them to the page. An entry whose type cannot be read
// counts as a file.
void forEachEntry(int fd, const std::function<void(const DirEntry&)>& fn);

// The DirID and times of the folder name relative to dirfd, following
// symbolic links; nothing when it cannot be examined or is not a folder.
std::optional<DirID> statDir(int dirfd, const std::string& name, EntryTimes& times);

// The times and size of a file entry: of its target when it is a symbolic
// link that resolves, else of the entry itself; all unknown when neither can
// be read.
EntryTimes fileTimes(int dirfd, std::string_view name);

// Reads a regular file (symbolic links followed) into out, at most limit
// bytes. False when it cannot be opened or read, or is not a regular file (a
// pipe named like a note must never block a walk).
bool readRegularFile(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX);

}  // namespace FS
