#include "export/print_folder.h"

#include "platform/gobject_ptr.h"
#include "store/fileio.h"

#include <glib.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace PrintFolder {

namespace {

constexpr std::string_view kPrefix = "noravi-print-";

// The process a folder's name gives ("<pid>-XXXXXX" after the prefix),
// or 0 for the older "XXXXXX" form; nothing for any other name.
std::optional<pid_t> ownerOf(std::string_view name) {
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos)
        return name.size() == 6 ? std::optional<pid_t>(0) : std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    if (ec != std::errc{} || end != name.data() + dash || pid <= 1 || name.size() != dash + 7)
        return std::nullopt;
    return pid;
}

// This process's own folders are never its leftovers: it may be printing
// into one by now (the clean-up runs beside the start).
bool isGone(pid_t pid) {
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

double mtimeOf(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Nothing in the folder, nor the folder itself, changed for a while.
bool untouchedForLong(const fs::path& folder, const struct stat& st) {
    const double since = static_cast<double>(std::time(nullptr)) - FS::kStaleWriteAge;
    if (mtimeOf(st) >= since)
        return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        struct stat inner {};
        if (::lstat(entry.path().c_str(), &inner) != 0 || mtimeOf(inner) >= since)
            return false;
    }
    return !ec;
}

}  // namespace

std::optional<std::string> make(const std::string& tmpDir) {
    const std::string pattern = tmpDir + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    platform::GCharPtr folder(g_strdup(pattern.c_str()));
    if (!g_mkdtemp_full(folder.get(), 0700))
        return std::nullopt;
    return std::string(folder.get());
}

int removeLeftovers(const std::string& tmpDir) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmpDir, ec)) {
        const std::optional<pid_t> owner = ownerOf(entry.path().filename().string());
        struct stat st {};
        if (!owner || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (*owner ? !isGone(*owner) : !untouchedForLong(entry.path(), st))
            continue;
        std::error_code removeError;
        if (fs::remove_all(entry.path(), removeError) > 0 && !removeError)
            ++removed;
    }
    return removed;
}

}  // namespace PrintFolder
