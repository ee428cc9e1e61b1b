#include "store/side_move.h"

#include "store/fileio.h"
#include "store/local_index.h"
#include "store/metadir.h"
#include "store/move.h"
#include "store/paths.h"
#include "store/side.h"
#include "store/search.h"
#include "store/tree.h"

#include <optional>
#include <sys/stat.h>
#include <vector>

namespace FS {
namespace {

bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Moves `from` to `to` unless something is already there, making the
// destination's folders first.
bool moveIfFree(const std::string& from, const std::string& to) {
    if (!lexists(from) || lexists(to))
        return false;
    makeDirs(parentPath(to));
    return static_cast<bool>(moveNoReplace(from, to));
}

}  // namespace

void migrateSideInTree(const std::string& folder) {
    for (const std::string& file : markdownDocuments(folder)) {
        if (std::optional<std::string> root = projectRoot(file))
            migrateLegacySide(file, projectSideFile(*root, file));
    }
}

void moveSide(const std::string& oldPath, const std::string& newPath, const std::string& root) {
    if (root.empty() || !isInside(newPath, root))
        return;
    const std::string meta = norm(root) + "/" + metaDirName(root);

    if (isDir(newPath)) {
        // The folder's mirror in the metadata folder carries every side file
        // below it, sync copies included.
        moveIfFree(meta + "/" + relativeName(oldPath, root), meta + "/" + relativeName(newPath, root));
        const std::string prefix = newPath + "/";
        for (const std::string& file : markdownDocuments(newPath)) {
            if (file.compare(0, prefix.size(), prefix) != 0)
                continue;
            migrateLegacySide(formerPath(file, oldPath, newPath), projectSideFile(root, file));
        }
        return;
    }

    const std::string from = projectSideFile(root, oldPath);
    const std::string to = projectSideFile(root, newPath);
    // Older data of the old path first becomes the old side file, so that
    // it moves with it.
    migrateLegacySide(oldPath, from);
    moveIfFree(from, to);
}

void moveBookkeeping(const std::string& oldPath, const std::string& newPath) {
    const std::optional<std::string> oldRoot = projectRoot(oldPath);
    const std::optional<std::string> newRoot = projectRoot(newPath);
    if (oldRoot && newRoot && norm(*oldRoot) == norm(*newRoot)) {
        moveSide(oldPath, newPath, *newRoot);
        return;
    }

    std::vector<std::string> items;
    if (isDir(newPath)) {
        items = markdownDocuments(newPath);
        if (items.empty())
            return;
    } else {
        items.push_back(newPath);
    }

    for (const std::string& item : items) {
        const std::string before = formerPath(item, oldPath, newPath);

        std::optional<std::string> source;
        if (oldRoot) {
            source = projectSideFile(*oldRoot, before);
        } else {
            source = LocalIndex::sideURL(before, false);
            if (!newRoot) {
                // Outside any project on both ends: the side file is named by
                // the identity, which only needs its new path.
                LocalIndex::move(before, item);
                continue;
            }
        }
        if (!source || !exists(*source))
            continue;

        std::optional<std::string> target;
        if (std::optional<std::string> root = projectRoot(item))
            target = projectSideFile(*root, item);
        else
            target = LocalIndex::sideURL(item, true);
        if (!target || exists(*target))
            continue;

        makeDirs(parentPath(*target));
        if (moveNoReplace(*source, *target) && !oldRoot)
            LocalIndex::forget(before);
    }
}

}  // namespace FS
