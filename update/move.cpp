#include "update/move.h"

#include "platform/dirs.h"

#include <glib.h>

#include <sys/wait.h>

#include <cstdlib>
#include <system_error>

namespace update {

namespace fs = std::filesystem;

fs::path applicationsBundle() {
    const char* dir = std::getenv("NORAVI_INSTALL_DIR");
    if (dir && dir[0] == '/')
        return fs::path(dir).lexically_normal();
    return fs::path(platform::dirs::home()) / ".local/opt/noravi";
}

int runToolAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int status = 0;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status, nullptr))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MoveResult moveToApplications(const fs::path& source, const fs::path& target, pid_t pid, const Writable& writable) {
    std::error_code ec;
    const fs::path folder = target.parent_path();
    // ~/.local/opt need not exist yet.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec) || !writable(folder))
        return MoveResult::notWritable;
    const fs::path fresh = folder / (".noravi-install-" + std::to_string(pid));
    const fs::path old = folder / (".noravi-old-" + std::to_string(pid));
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);

    // A copy from read-only media keeps its read-only modes; the user's own
    // copy must be writable, or a later update could not remove it.
    if (runToolAndWait({"cp", "-a", "--", source.string(), fresh.string()}) != 0 ||
        runToolAndWait({"chmod", "-R", "u+w", "--", fresh.string()}) != 0) {
        fs::remove_all(fresh, ec);
        return MoveResult::copyFailed;
    }

    const bool existed = fs::exists(fs::symlink_status(target, ec));
    bool placed = false;
    if (!existed || (fs::rename(target, old, ec), !ec)) {
        fs::rename(fresh, target, ec);
        placed = !ec;
    }
    if (!placed) {
        if (existed && !fs::exists(fs::symlink_status(target, ec)) && fs::exists(fs::symlink_status(old, ec)))
            fs::rename(old, target, ec);
        fs::remove_all(fresh, ec);
        return MoveResult::replaceFailed;
    }
    if (existed)
        fs::remove_all(old, ec);
    return MoveResult::moved;
}

}  // namespace update
