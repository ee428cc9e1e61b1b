/*
 * Swaps program folders by renaming, without copying a file. replaceProgramFolder() checks that
 * the old folder holds nothing foreign, has replaceFolder() swap it, then lets keepUnlisted()
 * rescue what slipped in between. The kernel's exchange comes first, and two plain renames stand
 * in where it is not supported.
 */
#include "update/swap.h"

#include "update/file_list.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include <optional>
#include <string>

namespace update {

namespace fs = std::filesystem;

bool replaceFolder(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // These three errors mean the exchange itself is not supported here. Others, such as a missing
    // folder or a denied permission, would stop plain renames too.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return replaceFolderByRenames(fresh, target, aside);
}

bool placeFolder(const fs::path& fresh, const fs::path& target) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Without RENAME_NOREPLACE, a plain rename replaces only an empty folder.
    return (errno == EINVAL || errno == ENOSYS) && ::rename(fresh.c_str(), target.c_str()) == 0;
}

bool replaceFolderByRenames(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    std::error_code ec;
    // symlink_status() does not follow links, so a link to a folder is refused, and a dangling
    // link at aside still counts as taken.
    if (!fs::is_directory(fs::symlink_status(fresh, ec)) || !fs::is_directory(fs::symlink_status(target, ec)) ||
        fs::exists(fs::symlink_status(aside, ec)))
        return false;
    if (::rename(target.c_str(), aside.c_str()) != 0)
        return false;
    if (::rename(fresh.c_str(), target.c_str()) == 0)
        return true;
    ::rename(aside.c_str(), target.c_str());
    return false;
}

namespace {

// Renames from to the free place to; false when something is there or the
// rename fails.
bool renameToFree(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A plain rename would silently replace a file at to, so the fallback looks first.
    std::error_code ec;
    return (errno == EINVAL || errno == ENOSYS) && !fs::exists(fs::symlink_status(to, ec)) &&
           ::rename(from.c_str(), to.c_str()) == 0;
}

// path with suffix added, else with suffix and "-2", "-3", ...: the first
// of them where nothing is.
std::optional<fs::path> freePlace(const fs::path& path, std::string_view suffix) {
    std::error_code ec;
    for (int n = 1; n <= 1000; ++n) {
        const fs::path candidate = path.string() + std::string(suffix) + (n > 1 ? "-" + std::to_string(n) : "");
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    return std::nullopt;
}

bool isEmptyFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec) && !ec;
}

}  // namespace

bool keepUnlisted(const fs::path& oldCopy, const fs::path& newCopy) {
    const auto list = readFileList(oldCopy);
    // Without a list nothing can be told apart as foreign, so only an empty folder counts as done.
    if (!list)
        return isEmptyFolder(oldCopy);
    const auto items = unlistedItems(oldCopy, *list);
    if (!items)
        return false;
    bool all = true;
    // One failure does not end the loop: the other items still get their chance to move. An error
    // from create_directories() shows up as a failed rename.
    for (const auto& rel : *items) {
        const fs::path place = newCopy / rel;
        std::error_code ec;
        fs::create_directories(place.parent_path(), ec);
        // If doc/a.txt is taken in the new copy, the item becomes doc/a.txt.kept, or
        // doc/a.txt.kept-2 when that is taken as well.
        const auto free = fs::exists(fs::symlink_status(place, ec)) ? freePlace(place, ".kept") : place;
        if (!free || !renameToFree(oldCopy / rel, *free))
            all = false;
    }
    return all;
}

fs::path keptPath(const fs::path& target) {
    // After 1000 taken names the plain "-kept" is returned although something is there;
    // renameToFree() then refuses it.
    return freePlace(target, "-kept").value_or(target.string() + "-kept");
}

Swap replaceProgramFolder(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec)))
        return Swap::failed;
    if (!holdsOnlyItsOwn(target) && !isEmptyFolder(target))
        return Swap::notOwnFolder;
    if (!replaceFolder(fresh, target, aside))
        return Swap::failed;
    // Exchanged, the old copy lies where the new one was; renamed, aside.
    const fs::path old = fs::exists(fs::symlink_status(fresh, ec)) ? fresh : aside;
    // target is the new copy by now. A failed rescue does not change the result, since the swap
    // itself has succeeded.
    if (!keepUnlisted(old, target))
        renameToFree(old, keptPath(target));
    return Swap::done;
}

}  // namespace update
