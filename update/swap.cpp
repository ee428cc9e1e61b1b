#include "update/swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace update {

namespace fs = std::filesystem;

bool replaceFolder(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    const int exchangeError = errno;
    std::error_code ec;
    if (exchangeError == ENOENT && !fs::exists(fs::symlink_status(target, ec)) && fs::is_directory(fresh, ec)) {
        // Nothing to replace. RENAME_NOREPLACE keeps a folder made there
        // meanwhile; where the file system lacks it, a plain rename only
        // replaces an empty folder.
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        return (errno == EINVAL || errno == ENOSYS) && ::rename(fresh.c_str(), target.c_str()) == 0;
    }
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP)
        return false;
    return replaceFolderByRenames(fresh, target, aside);
}

bool replaceFolderByRenames(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(fresh, ec)) || fs::exists(fs::symlink_status(aside, ec)))
        return false;
    if (::rename(target.c_str(), aside.c_str()) != 0)
        return false;
    if (::rename(fresh.c_str(), target.c_str()) == 0)
        return true;
    ::rename(aside.c_str(), target.c_str());
    return false;
}

}  // namespace update
