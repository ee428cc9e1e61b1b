#include "store/move.h"

#include "platform/rename.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FS {
namespace {

using platform::renameNoReplace;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void keepTimes(int fd, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(fd, times);
}

int copyBytes(int in, int out) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

// Copies the contents of the regular file `src` into the open file `out`.
int copyFileInto(const std::string& src, const struct stat& st, int out) {
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int err = copyBytes(in, out);
    close(in);
    if (err == 0) {
        fchmod(out, st.st_mode & 07777);
        keepTimes(out, st);
    }
    return err;
}

int copyItem(const std::string& src, const std::string& dst);

// Copies the entries of folder `src` into the existing folder `dst`.
int copyEntries(const std::string& src, const std::string& dst) {
    DIR* dir = opendir(src.c_str());
    if (!dir)
        return errno;
    int err = 0;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        err = copyItem(src + "/" + name, dst + "/" + name);
        if (err)
            break;
    }
    closedir(dir);
    return err;
}

// Copies one item to `dst`, which must not exist yet.
int copyItem(const std::string& src, const std::string& dst) {
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(dst.c_str(), 0700) != 0)
            return errno;
        int err = copyEntries(src, dst);
        chmod(dst.c_str(), st.st_mode & 07777);
        return err;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<size_t>(st.st_size) + 1 > 4096 ? static_cast<size_t>(st.st_size) + 1 : 4096);
        ssize_t n = readlink(src.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return errno;
        target[static_cast<size_t>(n)] = '\0';
        return symlink(target.data(), dst.c_str()) == 0 ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode))
        return ENOTSUP;
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    int err = copyFileInto(src, st, out);
    if (close(out) != 0 && err == 0)
        err = errno;
    return err;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the item to `to` under a hidden temporary name beside it and puts
// the finished copy in place, so `to` never holds half a copy.
int copyAside(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return errno;
    if (exists(to))
        return EEXIST;

    std::string temp = parentOf(to) + "/." + nameOf(to) + ".moving-XXXXXX";
    int err = 0;
    if (S_ISDIR(st.st_mode)) {
        if (!mkdtemp(temp.data()))
            return errno;
        err = copyEntries(from, temp);
        chmod(temp.c_str(), st.st_mode & 07777);
    } else if (S_ISREG(st.st_mode)) {
        int out = mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0)
            return errno;
        err = copyFileInto(from, st, out);
        if (close(out) != 0 && err == 0)
            err = errno;
    } else if (S_ISLNK(st.st_mode)) {
        // A link has no temporary form worth the trouble: make it in place;
        // symlink(2) itself refuses an existing name.
        return copyItem(from, to);
    } else {
        return ENOTSUP;
    }

    if (err == 0)
        err = renameNoReplace(temp, to);
    if (err != 0)
        removeTree(temp);
    return err;
}

// Another file system: a complete copy first, then the source goes. A file
// that cannot be removed (a read-only or locked source) takes its copy back,
// so the move fails as a whole; a folder copied whole stays at `to` even when
// part of the source cannot be removed, since that part may already be gone.
int moveAcross(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return errno;
    int err = copyAside(from, to);
    if (err != 0)
        return err;
    if (S_ISDIR(st.st_mode)) {
        removeTree(from);
        return 0;
    }
    if (unlink(from.c_str()) != 0) {
        err = errno;
        unlink(to.c_str());
        return err;
    }
    return 0;
}

}  // namespace

MoveResult moveNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty())
        return {ENOENT};
    int err = renameNoReplace(from, to);
    if (err == EXDEV)
        err = moveAcross(from, to);
    return {err};
}

MoveResult copyNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty())
        return {ENOENT};
    return {copyAside(from, to)};
}

}  // namespace FS
