// Saving documents without losing anything the file carried.

#include "platform/fd_io.h"
#include "platform/lang.h"
#include "platform/rename.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "store/support.h"
#include "store/unicode.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace DocIO {

namespace {

// How a failed write is reported: a Cocoa-domain code chosen by the cause,
// with the POSIX error underneath.
Error writeError(int err) {
    long code = kFileWriteUnknownError;
    switch (err) {
    case EACCES:
    case EPERM:
        code = kFileWriteNoPermissionError;
        break;
    case EROFS:
        code = kFileWriteVolumeReadOnlyError;
        break;
    case ENOSPC:
    case EDQUOT:
        code = kFileWriteOutOfSpaceError;
        break;
    case ENOENT:
    case ENOTDIR:
        code = kFileNoSuchFileError;
        break;
    default:
        break;
    }
    return Error{kCocoaErrorDomain, code, err, g_strerror(err)};
}

struct Captured {
    bool hasAttributes = false;
    mode_t mode = 0;
    nlink_t links = 1;
    std::map<std::string, std::string> xattrs;
};

Captured capture(const std::string& target) {
    Captured c;
    struct stat st;
    // A link still here is one that leads nowhere: the save makes a new
    // file, and a link's own mode (0777) must never become a document's.
    if (::lstat(target.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return c;
    c.hasAttributes = true;
    c.mode = st.st_mode & 07777;
    c.links = st.st_nlink > 0 ? st.st_nlink : 1;
    c.xattrs = readXattrs(target);
    return c;
}

void restoreXattrs(const std::string& path, const std::map<std::string, std::string>& saved) {
    if (saved.empty())
        return;
    std::map<std::string, std::string> now = readXattrs(path);
    for (const auto& [name, value] : saved) {
        auto it = now.find(name);
        if (it != now.end() && it->second == value)
            continue;
        ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
    }
}

std::optional<Error> writeAccessor(const std::string& path, const Captured& state, std::string_view bytes) {
    if (state.hasAttributes && state.links > 1)
        return writeInPlace(bytes, path);
    // The old permissions go onto the new file before it takes the old one's
    // place, so the document is never readable by more people than before.
    std::optional<unsigned> mode;
    if (state.hasAttributes)
        mode = state.mode;
    if (int err = FS::writeAtomic(path, bytes, mode))
        return writeError(err);
    if (!state.hasAttributes)
        return std::nullopt;
    restoreXattrs(path, state.xattrs);
    return std::nullopt;
}

// The file name without its last extension (a leading dot is no extension).
std::string stem(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

}  // namespace

std::string writeTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return Paths::canonical(path);
    return path;
}

std::map<std::string, std::string> readXattrs(const std::string& path) {
    std::map<std::string, std::string> out;
    ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 1)
        return out;
    std::vector<char> names(static_cast<size_t>(size));
    ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
    if (got != size)
        return out;
    size_t i = 0;
    while (i < names.size()) {
        std::string name(names.data() + i, strnlen(names.data() + i, names.size() - i));
        i += name.size() + 1;
        if (name.empty())
            continue;
        ssize_t vsize = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (vsize < 0)
            continue;
        std::string value(static_cast<size_t>(vsize), '\0');
        if (vsize > 0) {
            ssize_t vgot = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (vgot != vsize)
                continue;
        }
        out.emplace(std::move(name), std::move(value));
    }
    return out;
}

std::optional<Error> writeInPlace(std::string_view bytes, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Error{kCocoaErrorDomain, kFileWriteNoPermissionError, std::nullopt, g_strerror(EACCES)};
    auto fail = [&](int err) {
        ::close(fd);
        return std::optional<Error>(writeError(err));
    };
    // The file is shared with its other names, so nothing may be cut from it
    // before the new bytes are known to fit: what it holds now is kept to be
    // put back, and the room for a longer text is taken before the first
    // byte is overwritten.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    std::string old;
    if (!FS::readAll(fd, old))
        return fail(errno ? errno : EIO);
    if (bytes.size() > old.size() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return fail(errno);

    auto overwrite = [fd](std::string_view with, size_t oldSize) {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return errno;
        if (int err = platform::writeAll(fd, with))
            return err;
        if (with.size() < oldSize && ::ftruncate(fd, static_cast<off_t>(with.size())) != 0)
            return errno;
        return ::fsync(fd) == 0 ? 0 : errno;
    };
    if (int err = overwrite(bytes, old.size())) {
        // The old bytes fit where they were; with their times back the file
        // looks untouched to anyone watching it.
        if (overwrite(old, std::max(old.size(), bytes.size())) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(fd, times);
        }
        return fail(err);
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<Error> write(std::string_view bytes, const std::string& path) {
    const std::string target = writeTarget(path);
    const Captured state = capture(target);
    std::optional<Error> result;
    coordinateWriting(target, [&](const std::string& p) { result = writeAccessor(p, state, bytes); });
    return result;
}

bool isPermissionError(const Error& e) {
    auto posixPermission = [](long code) { return code == EACCES || code == EPERM || code == EROFS; };
    if (e.domain == kCocoaErrorDomain &&
        (e.code == kFileWriteNoPermissionError || e.code == kFileWriteVolumeReadOnlyError ||
         e.code == kFileReadNoPermissionError))
        return true;
    if (e.underlyingPOSIX && posixPermission(*e.underlyingPOSIX))
        return true;
    return e.domain == kPOSIXErrorDomain && posixPermission(e.code);
}

std::string writeErrorMessage(const Error& e, const std::string& path) {
    if (isPermissionError(e))
        return platform::tr("this file or its folder can't be written to.", "此文件或其所在文件夹没有写入权限。");
    if (e.domain == kCocoaErrorDomain && e.code == kFileWriteOutOfSpaceError)
        return platform::tr("the disk is full.", "磁盘空间已满。");
    if (!FS::isDir(FS::parentPath(path)))
        return platform::tr("its folder isn't there any more.", "所在文件夹已不存在。");
    return e.description;
}

std::string unsavedCopyPath(const std::string& path) {
    // The copy's name is shown to the user; a name that is not valid UTF-8
    // is not carried over half-converted. The key still tells copies apart.
    std::string base = stem(FS::lastComponent(path));
    if (!FS::isValidUTF8(base))
        base = "Untitled";
    // A stem near the name limit is cut between two characters: the key
    // still tells the copy apart.
    const std::string suffix = " " + FS::docKey(Paths::key(path)).substr(0, 8) + ".md";
    const std::string name = base.substr(0, FS::cutOffset(base, FS::kNameMax - suffix.size())) + suffix;
    return FS::supportDir() + "/unsaved/" + name;
}

namespace {

// Moves the copy to the first free numbered name beside it ("<name> 2.md").
void setAside(const std::string& copy) {
    const std::string stem = copy.substr(0, copy.size() - 3);
    for (int n = 2; n < 1000; ++n) {
        const int err = platform::renameNoReplace(copy, stem + " " + std::to_string(n) + ".md");
        if (err != EEXIST)
            return;
    }
}

}  // namespace

std::optional<std::string> saveUnsavedCopy(std::string_view bytes, const std::string& path,
                                           const std::optional<std::string>& own) {
    FS::makeDirs(FS::supportDir() + "/unsaved");
    const std::string copy = unsavedCopyPath(path);
    // A copy the caller did not make may hold words nothing else has (an
    // earlier run's, offered and not taken yet): it is set aside, not
    // replaced.
    if ((!own || *own != copy) && FS::isFile(copy)) {
        std::optional<std::string> held = FS::readFile(copy);
        if (!held || *held != bytes)
            setAside(copy);
    }
    if (FS::writeAtomic(copy, bytes) != 0)
        return std::nullopt;
    std::optional<std::string> back = FS::readFile(copy);
    if (!back || *back != bytes)
        return std::nullopt;
    return copy;
}

namespace {

bool isNewer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The copy holds the file's bytes exactly.
bool sameBytes(const std::string& copy, off_t copySize, const std::string& file, off_t fileSize) {
    if (copySize != fileSize)
        return false;
    std::optional<std::string> a = FS::readFile(copy);
    std::optional<std::string> b = readCoordinated(file, kMaxDocumentBytes);
    return a && b && *a == *b;
}

}  // namespace

std::optional<std::string> newerUnsavedCopy(const std::string& path) {
    const std::string copy = unsavedCopyPath(path);
    struct stat c {}, f {};
    if (::lstat(copy.c_str(), &c) != 0 || !S_ISREG(c.st_mode) || ::stat(path.c_str(), &f) != 0)
        return std::nullopt;
    if (!isNewer(c.st_mtim, f.st_mtim) || sameBytes(copy, c.st_size, path, f.st_size))
        return std::nullopt;
    return copy;
}

void dropUnsavedCopy(const std::string& path, std::string_view bytes, const std::optional<std::string>& stale) {
    const std::string copy = unsavedCopyPath(path);
    struct stat c {};
    if (::lstat(copy.c_str(), &c) != 0 || !S_ISREG(c.st_mode))
        return;
    bool reached = stale && *stale == copy;
    if (!reached && static_cast<std::size_t>(c.st_size) == bytes.size()) {
        std::optional<std::string> held = FS::readFile(copy);
        reached = held && *held == bytes;
    }
    if (reached)
        ::unlink(copy.c_str());
}

}  // namespace DocIO
