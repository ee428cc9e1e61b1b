#include "platform/trash.h"

#include "platform/dirs.h"
#include "platform/fd_io.h"
#include "platform/rename.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::trash {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

std::mutex& moverLock() {
    static std::mutex m;
    return m;
}

Mover& mover() {
    static Mover m;
    return m;
}

std::string join(const std::string& dir, std::string_view name) {
    return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A real folder (not a link) owned by this user.
bool isOwnFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Makes the folder with mode 0700 when missing; true when it is then this
// user's own real folder.
bool ensureOwnFolder(const std::string& path, bool create) {
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnFolder(path);
}

bool ensureTrashFolders(const std::string& trash, bool create) {
    return ensureOwnFolder(trash, create) && ensureOwnFolder(trash + "/files", create) &&
           ensureOwnFolder(trash + "/info", create);
}

// The n-th name tried for `name` in the trash (n from 1: the name itself,
// then "stem 2.ext", ...), cut to at most `limit` bytes at a character
// boundary so the info file's name still fits the file system.
std::string candidateName(const std::string& name, int n, size_t limit) {
    size_t dot = name.find_last_of('.');
    bool hasExt = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    std::string stem = hasExt ? name.substr(0, dot) : name;
    std::string ext = hasExt ? name.substr(dot) : std::string();
    std::string number = n > 1 ? " " + std::to_string(n) : std::string();
    std::string suffix = number + ext;
    if (stem.size() + suffix.size() <= limit)
        return stem + suffix;
    if (suffix.size() + 1 > limit)
        suffix = number;
    size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
    if (keep < stem.size()) {
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return stem + suffix;
}

std::string deletionDate() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
    std::string out = text ? text : "";
    g_free(text);
    g_date_time_unref(now);
    return out;
}

std::string infoText(const std::string& originalPath) {
    gchar* escaped = g_uri_escape_string(originalPath.c_str(), "/", FALSE);
    std::string text = "[Trash Info]\nPath=";
    text += escaped;
    text += "\nDeletionDate=" + deletionDate() + "\n";
    g_free(escaped);
    return text;
}

// Claims a free name with its info file first (created exclusively, as other
// programs trashing at the same time do), then moves the item under that name.
Result place(const std::string& path, const std::string& name, const std::string& trash,
             const std::string& originalPath) {
    const std::string files = trash + "/files";
    const std::string info = trash + "/info";
    long nameMax = pathconf(info.c_str(), _PC_NAME_MAX);
    size_t limit = (nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX) - kInfoSuffix.size();
    const std::string text = infoText(originalPath);

    for (int n = 1;; ++n) {
        if (n == INT_MAX)
            return {{}, EEXIST};
        std::string candidate = candidateName(name, n, limit);
        std::string infoFile = info + "/" + candidate + std::string(kInfoSuffix);
        int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {{}, errno};
        }
        std::string dest = files + "/" + candidate;
        if (lexists(dest)) {
            // An item without its info file; leave it alone.
            close(fd);
            unlink(infoFile.c_str());
            continue;
        }
        int err = writeAll(fd, text);
        if (close(fd) != 0 && err == 0)
            err = errno;
        if (err == 0)
            err = renameNoReplace(path, dest);
        if (err == 0)
            return {dest, 0};
        unlink(infoFile.c_str());
        if (err != EEXIST)
            return {{}, err};
    }
}

}  // namespace

std::string homeTrash() {
    return dirs::dataHome() + "/Trash";
}

std::string mountPoint(const std::string& existingPath) {
    char* real = realpath(existingPath.c_str(), nullptr);
    if (!real)
        return {};
    std::string cur = real;
    free(real);
    struct stat st;
    if (stat(cur.c_str(), &st) != 0)
        return {};
    const dev_t dev = st.st_dev;
    while (cur != "/") {
        std::string up = parentOf(cur);
        if (stat(up.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        cur = up;
    }
    return cur;
}

std::string mountTrash(const std::string& topdir, bool create) {
    const std::string uid = std::to_string(getuid());
    // The administrator's shared trash: a real folder with the sticky bit,
    // holding one folder per user.
    const std::string shared = join(topdir, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string own = shared + "/" + uid;
        if (ensureTrashFolders(own, create))
            return own;
    }
    std::string own = join(topdir, ".Trash-" + uid);
    return ensureTrashFolders(own, create) ? own : std::string();
}

Result moveToTrash(const std::string& pathIn) {
    Mover replacement;
    {
        std::lock_guard guard(moverLock());
        replacement = mover();
    }
    if (replacement)
        return replacement(pathIn);
    if (pathIn.empty() || pathIn[0] != '/')
        return {{}, EINVAL};
    std::string path = pathIn;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..")
        return {{}, EINVAL};

    struct stat item;
    if (lstat(path.c_str(), &item) != 0)
        return {{}, errno};
    char* realParent = realpath(parentOf(path).c_str(), nullptr);
    if (!realParent)
        return {{}, errno};
    const std::string parent = realParent;
    free(realParent);
    struct stat parentStat;
    if (stat(parent.c_str(), &parentStat) != 0)
        return {{}, errno};
    const std::string original = join(parent, name);

    // The home trash serves its own file system.
    const std::string home = homeTrash();
    g_mkdir_with_parents(home.c_str(), 0700);
    struct stat homeStat;
    if (ensureTrashFolders(home, true) && stat((home + "/files").c_str(), &homeStat) == 0 &&
        homeStat.st_dev == parentStat.st_dev)
        return place(path, name, home, original);

    // Any other file system uses a trash at its mount point, and the info
    // file names the item relative to that mount.
    const std::string top = mountPoint(parent);
    if (top.empty())
        return {{}, EXDEV};
    const std::string trash = mountTrash(top, true);
    if (trash.empty())
        return {{}, EACCES};
    struct stat trashStat;
    if (stat((trash + "/files").c_str(), &trashStat) != 0 || trashStat.st_dev != parentStat.st_dev)
        return {{}, EXDEV};
    std::string relative = top == "/" ? original.substr(1) : original.substr(top.size() + 1);
    return place(path, name, trash, relative);
}

void setMoverForTesting(Mover m) {
    std::lock_guard guard(moverLock());
    mover() = std::move(m);
}

}  // namespace platform::trash
