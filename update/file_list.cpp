/*
 * Reads a program folder's list of files and compares it with what is on disk. readFileList() also
 * derives the folders that lead to listed files, and collectUnlisted() descends only into those,
 * reporting the rest by relative path. holdsOnlyItsOwn() joins the two and answers false when
 * either fails, so an unreadable folder never passes as the program's own.
 */
#include "update/file_list.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace update {

namespace fs = std::filesystem;

namespace {

// A path the list may name: relative, without empty, "." or ".." parts.
bool isPlainRelative(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    // Takes one part a turn: "a/b" gives "a", then "b". A trailing slash, as in "a/", leaves an
    // empty last part and is refused.
    for (;;) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

bool collectUnlisted(const fs::path& folder, const std::string& rel, const FileList& list,
                     std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        const std::string name = rel.empty() ? leaf : rel + "/" + leaf;
        // Does not follow links, so a link standing where a listed folder should be is reported as
        // unlisted and not entered.
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return false;
        if (list.folders.contains(name) && fs::is_directory(status)) {
            if (!collectUnlisted(it->path(), name, list, out))
                return false;
        } else if (!list.files.contains(name) || fs::is_directory(status)) {
            out.emplace_back(name);
        }
    }
    // A failed open or increment ends the loop just as the last entry does; only ec tells them
    // apart.
    return !ec;
}

}  // namespace

std::optional<FileList> readFileList(const fs::path& root) {
    std::ifstream in(root / kFileListPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    FileList list;
    std::string_view rest = text.view();
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a line break takes all that remains, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        if (!isPlainRelative(line))
            return std::nullopt;
        list.files.emplace(line);
        // Adds each leading part: "share/noravi/files" gives "share" and "share/noravi".
        // collectUnlisted() relies on this to reach nested files.
        for (auto slash = line.find('/'); slash != std::string_view::npos; slash = line.find('/', slash + 1))
            list.folders.emplace(line.substr(0, slash));
    }
    if (list.files.empty())
        return std::nullopt;
    return list;
}

std::optional<std::vector<fs::path>> unlistedItems(const fs::path& root, const FileList& list) {
    std::vector<fs::path> items;
    if (!collectUnlisted(root, "", list, items))
        return std::nullopt;
    return items;
}

bool holdsOnlyItsOwn(const fs::path& root) {
    const auto list = readFileList(root);
    if (!list)
        return false;
    const auto unlisted = unlistedItems(root, *list);
    return unlisted && unlisted->empty();
}

}  // namespace update
