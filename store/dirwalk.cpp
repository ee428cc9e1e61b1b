/*
 * Lists folders and reads times, sizes and contents of files through the system calls directly. A
 * walk gets its first descriptor from openWalkRoot, passes it to forEachEntry, and goes down a
 * level with openDirAt. statDir and fileTimes look a name up relative to a folder's descriptor, so
 * they must be called from inside fn or with another descriptor, because forEachEntry has closed
 * its own by the time it returns.
 */
#include "store/dirwalk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace FS {

namespace {

double seconds(const struct statx_timestamp& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool statxAt(int dirfd, const char* name, int flags, struct statx& out) {
    return ::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_INO, &out) == 0;
}

EntryTimes timesOf(const struct statx& st) {
    EntryTimes t;
    // The kernel may leave out fields that were asked for. Without the mask test a missing birth
    // time would read as 1970 instead of staying empty.
    if (st.stx_mask & STATX_MTIME)
        t.mtime = seconds(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME)
        t.birth = seconds(st.stx_btime);
    if (st.stx_mask & STATX_SIZE)
        t.size = st.stx_size;
    return t;
}

}  // namespace

int openDirAt(int dirfd, const std::string& name) {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

int openWalkRoot(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void forEachEntry(int fd, const std::function<void(const DirEntry&)>& fn) {
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (struct dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        std::string_view name(n);
        // The name points into the readdir buffer, so fn must copy it to keep it past its own
        // return.
        DirEntry e{name, false, false};
        if (d->d_type == DT_DIR) {
            e.isDir = true;
        } else if (d->d_type == DT_LNK) {
            e.isLink = true;
        } else if (d->d_type == DT_UNKNOWN) {
            // Some file systems report no type while listing, so the entry itself is examined.
            struct stat st;
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.isDir = S_ISDIR(st.st_mode);
                e.isLink = S_ISLNK(st.st_mode);
            }
        }
        fn(e);
    }
    ::closedir(dir);
}

std::optional<DirID> statDir(int dirfd, const std::string& name, EntryTimes& times) {
    struct statx st;
    if (!statxAt(dirfd, name.c_str(), 0, st) || !S_ISDIR(st.stx_mode))
        return std::nullopt;
    times = timesOf(st);
    return DirID{static_cast<dev_t>(makedev(st.stx_dev_major, st.stx_dev_minor)),
                 static_cast<ino_t>(st.stx_ino)};
}

EntryTimes fileTimes(int dirfd, std::string_view name) {
    std::string n(name);
    struct statx st;
    if (statxAt(dirfd, n.c_str(), 0, st) || statxAt(dirfd, n.c_str(), AT_SYMLINK_NOFOLLOW, st))
        return timesOf(st);
    return {};
}

bool readRegularFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    // O_NONBLOCK lets the open of a pipe without a writer return at once; fstat then rejects it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Sized by the file; a file that grows meanwhile is read on in chunks.
    out.resize(std::min(static_cast<std::size_t>(st.st_size), limit));
    std::size_t got = 0;
    bool ok = true;
    while (got < limit) {
        // The buffer is full but the end is not yet seen. For a 10-byte file the first read brings
        // 10 bytes and this probe gets 0, which ends the loop with ok still true.
        if (got == out.size()) {
            char probe[4096];
            ssize_t n = ::read(fd, probe, std::min(sizeof probe, limit - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            out.append(probe, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            continue;
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the zero bytes left by the first resize when the file shrank meanwhile.
    out.resize(got);
    if (!ok)
        out.clear();
    return ok;
}

}  // namespace FS
