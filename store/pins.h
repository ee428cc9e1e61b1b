// Pinned documents, shown at the top of the sidebar.
//
// A document inside the writing folder is pinned in that folder's own
// ".noravi/pins.json" by its path relative to the folder; any other document
// in "pins.json" of the support directory by its absolute path and a bookmark
// that finds it again after it was moved by other means. Both files are
// {"v": 1, "pins": [...]}, written only when their bytes change.
//
// A folder's pins file travels with the folder (sync services, shared
// drives), so its entries are outside input: only plain relative paths that
// stay inside the folder are ever used.
//
// All of these run on the main thread; FS::root() is read under its lock.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace FS {

using GlobalPin = std::map<std::string, std::string>;  // "path", "mark"

// The raw entries of root's folder pins file (empty when it is missing or
// malformed).
std::vector<std::string> readFolderPins(const std::string& root);
// Stores the list; nothing is written when it is empty and no file exists.
void writeFolderPins(const std::vector<std::string>& pins, const std::string& root);

// The folder's pinned documents as folder + "/" + entry: existing Markdown
// files only, each once, unsafe entries left out.
std::vector<std::string> folderPins(const std::string& folder);

std::vector<GlobalPin> readGlobalPins();
void writeGlobalPins(const std::vector<GlobalPin>& pins);

// The pinned documents outside the writing folder, following moved files
// through their bookmarks (and remembering where they went).
std::vector<std::string> globalPins();

// Pins (on) or unpins a document; pinning again moves it to the end.
void setPinned(const std::string& path, bool on);

// Carries pins along after the program renamed or moved oldPath to newPath;
// an empty newPath means oldPath was removed.
void pinsFollowMove(const std::string& oldPath, const std::string& newPath);

// Whether a folder pins entry is a plain relative path ("a/b.md": no empty,
// "." or ".." parts) that stays inside folder.
bool isSafePinEntry(std::string_view entry, std::string_view folder);

}  // namespace FS
