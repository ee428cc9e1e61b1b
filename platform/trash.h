// Moving files and folders to the desktop's Trash (the freedesktop.org Trash
// layout), and telling where the item went.
//
// An item on the file system of the home trash ($XDG_DATA_HOME/Trash) goes
// there; an item on another mount goes to that mount's own trash: the shared
// "$topdir/.Trash/$uid" when the administrator prepared ".Trash" (a real
// folder with the sticky bit), else "$topdir/.Trash-$uid", made on demand with
// mode 0700. Each trashed item lies in "files/" under a name that nothing in
// the trash used yet; its "info/<name>.trashinfo" holds the original location
// ("Path=", percent-encoded; relative to the mount for a mount's trash) and
// "DeletionDate=" in local time, so file managers can list and restore it.
// Nothing is ever copied across file systems and nothing is overwritten.
#pragma once

#include <functional>
#include <string>

namespace platform::trash {

struct Result {
    // The item's path inside the trash's "files" folder; empty on failure.
    std::string path;
    // 0, or the errno that stopped the move.
    int error = 0;
    explicit operator bool() const { return error == 0 && !path.empty(); }
};

// Moves the item at the absolute path (a final symbolic link is trashed
// itself, not its target) into the trash.
Result moveToTrash(const std::string& path);

// <data home>/Trash
std::string homeTrash();

// The trash folder a mount point uses for this user; it is created when
// missing and `create`. Empty when the mount cannot hold one (a ".Trash-$uid"
// that is not this user's folder, a link, or a folder that cannot be made).
std::string mountTrash(const std::string& topdir, bool create);

// The mount point holding the existing path: the last folder on the way to
// "/" that still lies on the same file system.
std::string mountPoint(const std::string& existingPath);

// Replaces moveToTrash for tests of callers (for example a trash that fails);
// an empty function restores the real trash.
using Mover = std::function<Result(const std::string& path)>;
void setMoverForTesting(Mover mover);

}  // namespace platform::trash
