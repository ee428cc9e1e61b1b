// A program folder's list of its own files (share/noravi/files): what
// `cmake --install` laid out below the folder, one relative path a line, the
// list itself included. Only a folder that holds nothing else is noravi's to
// replace as a whole; what else is in it belongs to someone else.
//
// Needs nothing but the C++ library: the swap tool reads lists too.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Where the list lies below a program folder.
inline constexpr std::string_view kFileListPath = "share/noravi/files";

struct FileList {
    std::set<std::string, std::less<>> files;
    // Every folder on the way to a listed file.
    std::set<std::string, std::less<>> folders;
};

// The list below root; nothing when it is missing, unreadable, empty or
// names a path that is absolute or has an empty, "." or ".." part.
std::optional<FileList> readFileList(const std::filesystem::path& root);

// The items below root the list does not account for, as paths relative to
// root: anything that is neither a listed file (and not a folder) nor a
// folder on the way to one. An unlisted folder is one item; nothing below it
// is looked at. Nothing when the folder cannot be read through.
std::optional<std::vector<std::filesystem::path>> unlistedItems(const std::filesystem::path& root,
                                                                const FileList& list);

// Whether the folder at root holds nothing but what its list names. A prefix
// shared with other programs (~/.local, /opt) holds other things, and
// replacing it would take them along; so does a folder without a list.
// Never looks into a folder the list does not lead into, so a large shared
// prefix costs no more than the program's own files.
bool holdsOnlyItsOwn(const std::filesystem::path& root);

}  // namespace update
