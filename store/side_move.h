// Side data follows its document along renames and moves.
//
// Inside one project the mirror of the folder structure in the metadata
// folder moves along; between projects, or into or out of one, each
// document's side file moves between metadata folders and the support
// directory; between places outside any project only the identity index
// entry changes. Runs after the item was renamed or moved on disk. An
// existing side file at the destination is never overwritten.
#pragma once

#include <string>

namespace FS {

// Carries side files and identity-index entries along a rename or move of a
// file or folder from oldPath to newPath.
void moveBookkeeping(const std::string& oldPath, const std::string& newPath);

// The case of a rename or move that stays inside the project `root`.
void moveSide(const std::string& oldPath, const std::string& newPath, const std::string& root);

}  // namespace FS
