// Moving a file or a folder without ever replacing what is already at the
// destination. The folder services move side files, history folders and
// graves between the writing folder and the support directory, which may lie
// on different file systems; a clash must leave both items where they are.
#pragma once

#include <string>

namespace FS {

struct MoveResult {
    // 0 when the item now lies at the destination; else the errno that
    // stopped the move (EEXIST when something is already there).
    int error = 0;
    explicit operator bool() const { return error == 0; }
};

// Renames `from` to `to` unless something (even a dangling link) exists at
// `to`. The parent folder of `to` must exist. Across file systems the item is
// copied whole under a temporary name beside `to`, put in place only when the
// copy is complete, and the source is removed afterwards; a copy that fails
// half way leaves nothing behind at `to` and the source untouched.
MoveResult moveNoReplace(const std::string& from, const std::string& to);

// Copies `from` (a folder with everything in it; a link as a link) to `to`
// unless something exists there, with the same guarantee: `to` appears only
// once the copy is complete. Permission bits and modification times are kept.
MoveResult copyNoReplace(const std::string& from, const std::string& to);

}  // namespace FS
