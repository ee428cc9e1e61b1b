#include "update/move.h"

#include "platform/dirs.h"
#include "update/bundle.h"
#include "update/swap.h"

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

namespace {

// What may be replaced at target: nothing, an empty folder, or a copy of
// noravi holding only its own files.
bool mayReplace(const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (!fs::exists(status))
        return true;
    if (!fs::is_directory(status))
        return false;
    if (fs::is_empty(target, ec) && !ec)
        return true;
    const auto manifest = readManifest(target);
    return manifest && manifest->name == "noravi" && holdsOnlyItsOwn(target);
}

}  // namespace

MoveResult moveToApplications(const fs::path& source, const fs::path& target, pid_t pid, const Writable& writable) {
    std::error_code ec;
    if (!mayReplace(target))
        return MoveResult::notOurs;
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
    // The older copy is looked at again right before it is replaced: the
    // copy takes a while, and the folder may have gained files meanwhile.
    const bool existed = fs::exists(fs::symlink_status(target, ec));
    const Swap swap = existed ? replaceProgramFolder(fresh, target, old)
                              : (placeFolder(fresh, target) ? Swap::done : Swap::failed);
    if (swap != Swap::done) {
        fs::remove_all(fresh, ec);
        return swap == Swap::notOwnFolder ? MoveResult::notOurs : MoveResult::replaceFailed;
    }
    // The older copy, wherever the swap left it, holding only its own files.
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);
    return MoveResult::moved;
}

}  // namespace update
