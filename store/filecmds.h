// The file side of the sidebar's commands: new file, new folder, duplicate,
// rename, rename after the title, move, and move to the Trash.
//
// Each function does one file-system change on plain path texts and answers
// the resulting path or nothing; none opens a panel or reports anything else.
// Nothing is ever overwritten: new items are created exclusively and take the
// next free numbered name when one appears meanwhile, and moves refuse an
// existing destination (also across file systems), leaving both items where
// they were. Whether a differently cased name is "the same file" is decided
// by the file itself (same device and inode), not by the name, since most
// Linux volumes tell letter case apart.
//
// FS::rename hides the C library's rename(3) from unqualified calls inside
// namespace FS wherever this header is included: write ::rename there.
#pragma once

#include <optional>
#include <string>

namespace FS {

// The first path of "dir/base.ext", "dir/base 2.ext", "dir/base 3.ext", ...
// (no ".ext" when ext is empty) where nothing exists, not even a link.
std::string uniquePath(const std::string& dir, const std::string& base, const std::string& ext);

// A new empty "Untitled.md" ("Untitled 2.md", ...) in dir.
std::optional<std::string> newFile(const std::string& dir);

// A new folder "Untitled Folder" ("Untitled Folder 2", ...) in dir, which
// must exist.
std::optional<std::string> newFolder(const std::string& dir);

// A copy beside the item: "notes copy.md", "notes copy 2.md", ...; folders
// with their whole content.
std::optional<std::string> duplicate(const std::string& path);

struct RenameResult {
    std::optional<std::string> path;   // the item's path afterwards
    std::optional<std::string> error;  // a message in the interface language
};

// Renames the item to the typed name: "/" becomes "-", spaces and tabs
// around it go, and a file keeps its extension. A blank name does nothing
// (neither path nor error); a name that begins with "." is refused with a
// message; a name taken by another item gets the next free number.
RenameResult rename(const std::string& path, const std::string& name);

// Renames a document after its title. The path itself when the name already
// fits (also a numbered name beside its unnumbered sibling) or the title
// gives no name; nothing when the rename failed.
std::optional<std::string> autoName(const std::string& path, const std::string& title);

// Moves the item into folder under its own name, or the next free numbered
// one. Nothing when it already lies there, when a folder would move into
// itself, or when the move failed.
std::optional<std::string> move(const std::string& path, const std::string& folder);

// Moves the item to exactly target (making its parent folders), or to the
// next free numbered name beside it.
std::optional<std::string> moveTo(const std::string& path, const std::string& target);

}  // namespace FS
