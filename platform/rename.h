// rename(2) that never replaces what is already at the destination.
#pragma once

#include <string>

namespace platform {

// Renames `from` to `to` unless something (even a dangling symbolic link)
// exists at `to`: 0 or an errno (EEXIST for a clash, EXDEV across file
// systems). Uses RENAME_NOREPLACE; a file system without it gets an
// existence check right before a plain rename.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
