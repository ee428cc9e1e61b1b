#include "update/swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace update {

namespace fs = std::filesystem;

bool replaceFolder(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return true;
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

}  // namespace update
