#include "store/fileio.h"

#include "platform/fd_io.h"
#include "platform/rename.h"
#include "store/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace FS {

namespace {

// The process umask without changing it (reading it back through umask()
// would race with other threads creating files).
mode_t currentUmask() {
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


std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    for (;;) {
        if (have == out.size())
            out.resize(have + 65536);
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
        // A file that grows while it is read stops at the limit too.
        if (have > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    out.resize(have);
    return out;
}

namespace {

int writeThrough(const std::string& path, std::string_view bytes, std::optional<unsigned> mode, bool replace) {
    const std::string dir = parentPath(path);
    // A fixed hidden name: a long file name plus a suffix could exceed NAME_MAX.
    std::string temp = dir + (dir == "/" ? "" : "/") + ".noravi-write.XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = platform::writeAll(fd, bytes);
    if (!err && fchmod(fd, mode ? static_cast<mode_t>(*mode) : (0666 & ~currentUmask())) != 0)
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err)
        err = replace ? (::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno)
                      : platform::renameNoReplace(temp, path);
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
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

bool makeDirs(const std::string& path) {
    std::string p = norm(path);
    if (isDir(p))
        return true;
    std::string parent = parentPath(p);
    if (parent != p && !isDir(parent))
        makeDirs(parent);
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
