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
    std::string_view name;  // never "." or ".."; not always valid UTF-8
    bool isDir = false;     // the entry itself; a symbolic link is not followed
    bool isLink = false;    // a symbolic link (isDir is then false)
};

// Whether a walk may read what the symbolic link at path leads to. Walks that
// read for someone with limited reach (a window) leave out every link whose
// target that reader could not open itself; an empty rule lets all through.
using LinkRule = std::function<bool(const std::string& path)>;

// Whether the entry at path may be read under rule: anything that is not a
// link, and a link the rule allows.
inline bool mayFollow(const LinkRule& rule, const DirEntry& e, const std::string& path) {
    return !e.isLink || !rule || rule(path);
}

struct EntryTimes {
    double mtime = 0;              // seconds since 1970; 0 when unknown
    std::optional<double> birth;   // creation time when the file system keeps one
    std::optional<std::uint64_t> size;
};

// Opens the folder name relative to dirfd (AT_FDCWD for a path) for listing,
// without following a final symbolic link. -1 on failure.
int openDirAt(int dirfd, const std::string& name);

// Opens the folder a walk starts from, following symbolic links: a writing
// folder may well be a link to where the notes really are. Only the start is
// followed; below it a walk opens with openDirAt. -1 on failure.
int openWalkRoot(const std::string& folder);

// Calls fn for every entry of the folder open at fd, in the order the system
// lists them, and closes fd. Names that are not valid UTF-8 are listed too:
// the bridge carries them to the page in a form it gives back unchanged. An entry
// whose type cannot be read counts as a file.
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
