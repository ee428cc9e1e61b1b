/*
 * Reads whole files, writes them so that a half-written text never appears under the final name,
 * and answers simple questions about paths. Both public writers share writeThrough, which fills
 * and flushes a temporary file in the target's folder, then renames it into place. Temporaries
 * left behind by an interrupted write are known by their name and age, and removeStaleWrites
 * clears them from a folder tree. For reading, readFile opens and vets the file, while readAll
 * fills the buffer and enforces the size limit.
 */
#include "store/fileio.h"

#include "platform/fd_io.h"
#include "platform/rename.h"
#include "store/dirwalk.h"
#include "store/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace FS {

namespace {

// The process umask without changing it (reading it back through umask()
// would race with other threads creating files).
mode_t currentUmask() {
    // Worked out once, on the first call; a umask changed later in the process is not noticed.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

}  // namespace


// Starts at the descriptor's current offset and leaves it at the end, so a caller that writes
// afterwards must seek back. On failure out is empty and errno tells the cause.
bool readAll(int fd, std::string& out, std::uint64_t maxBytes) {
    out.clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            errno = EFBIG;
            return false;
        }
        out.resize(static_cast<size_t>(st.st_size));
    }
    size_t have = 0;
    for (;;) {
        // The reported size is only a first guess. A 10-byte file fills its buffer in one read,
        // the buffer grows to 65546, the next read returns 0, and the final resize cuts it back to
        // 10.
        if (have == out.size())
            out.resize(have + 65536);
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
        // A file that grows while it is read stops at the limit too.
        if (have > maxBytes) {
            out.clear();
            errno = EFBIG;
            return false;
        }
    }
    out.resize(have);
    return true;
}

std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file check
    // below then turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    const bool ok = readAll(fd, out, maxBytes);
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return out;
}

namespace {

// The temporary file of a write: a fixed hidden name, since a long file name
// plus a suffix could exceed NAME_MAX; mkostemp fills in the last six.
constexpr std::string_view kWritePrefix = ".noravi-write.";

bool isWriteTemp(std::string_view name) {
    if (name.size() != kWritePrefix.size() + 6 || name.substr(0, kWritePrefix.size()) != kWritePrefix)
        return false;
    for (char c : name.substr(kWritePrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

int removeStaleWritesAt(int fd, int depth) {
    int removed = 0;
    forEachEntry(fd, [&](const DirEntry& e) {
        const std::string name(e.name);
        if (e.isDir) {
            // Bounds the recursion: folders more than 64 levels below the start are not entered.
            if (depth < 64) {
                int sub = openDirAt(fd, name);
                if (sub >= 0)
                    removed += removeStaleWritesAt(sub, depth + 1);
            }
        } else if (isWriteTemp(name) && isStaleFile(fd, name.c_str()) && ::unlinkat(fd, name.c_str(), 0) == 0) {
            ++removed;
        }
    });
    return removed;
}

int writeThrough(const std::string& path, std::string_view bytes, std::optional<unsigned> mode, bool replace) {
    const std::string dir = parentPath(path);
    // The temporary must lie beside the target, because rename cannot cross file systems.
    std::string temp = dir + (dir == "/" ? "" : "/") + std::string(kWritePrefix) + "XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = platform::writeAll(fd, bytes);
    // mkostemp creates the file with mode 0600, so the permissions are set explicitly, before the
    // rename exposes them. Without a given mode, a umask of 022 yields 0644.
    if (!err && fchmod(fd, mode ? static_cast<mode_t>(*mode) : (0666 & ~currentUmask())) != 0)
        err = errno;
    // Flushed before the rename, or a crash could leave the final name on incomplete data.
    if (!err && fsync(fd) != 0)
        err = errno;
    // Closes on every path, but an earlier error is the one reported.
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err)
        err = replace ? (::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno)
                      : platform::renameNoReplace(temp, path);
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
    // Syncing the folder makes the rename itself durable. A failure here is not reported, since
    // the new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace

int writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
    return writeThrough(path, bytes, mode, true);
}

int writeAtomicNew(const std::string& path, std::string_view bytes) {
    return writeThrough(path, bytes, std::nullopt, false);
}

bool isStaleFile(int dirfd, const char* name) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    const double changed = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // The age limit spares a temporary that another write may still be filling.
    return changed < static_cast<double>(std::time(nullptr)) - kStaleWriteAge;
}

int removeStaleWrites(const std::string& folder) {
    int fd = openDirAt(AT_FDCWD, folder);
    return fd < 0 ? 0 : removeStaleWritesAt(fd, 0);
}

bool makeDirs(const std::string& path) {
    std::string p = norm(path);
    if (isDir(p))
        return true;
    std::string parent = parentPath(p);
    // The root is its own parent, which ends the recursion.
    if (parent != p && !isDir(parent))
        makeDirs(parent);
    // EEXIST is no failure, as someone else may have just made the folder; the last isDir rejects
    // a plain file of that name.
    if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    return isDir(p);
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Follows links, so a link that leads nowhere counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace FS
