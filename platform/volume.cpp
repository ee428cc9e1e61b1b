#include "platform/volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <mutex>

namespace platform::volume {

namespace {

std::mutex probeLock;
CaseProbe& probeSlot() {
    static CaseProbe probe;
    return probe;
}

// Magic numbers not every kernel header names.
constexpr unsigned long kExfat = 0x2011BAB0;
constexpr unsigned long kNtfs = 0x5346544e;
constexpr unsigned long kNtfs3 = 0x7366746e;
constexpr unsigned long kHfs = 0x4244;
constexpr unsigned long kHfsPlus = 0x482b;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;
constexpr unsigned long kXfs = 0x58465342;
constexpr unsigned long kZfs = 0x2fc12fc1;
constexpr unsigned long kF2fs = 0xF2F52010;
constexpr unsigned long kOverlay = 0x794c7630;

enum class Kind { Insensitive, Sensitive, CasefoldCapable, Unknown };

Kind kindOf(unsigned long type) {
    switch (type) {
    case MSDOS_SUPER_MAGIC:
    case kExfat:
    case kNtfs:
    case kHfs:
    case kHfsPlus:
        return Kind::Insensitive;
    // ntfs3 and network shares tell case apart or not depending on the
    // server and the mount options (ntfs3 and Samba usually do on Linux):
    // only a look-up settles it.
    case kNtfs3:
    case kCifs:
    case kSmb2:
    case SMB_SUPER_MAGIC:
        return Kind::Unknown;
    case EXT4_SUPER_MAGIC:  // also ext2/ext3
    case kF2fs:
        return Kind::CasefoldCapable;
    case BTRFS_SUPER_MAGIC:
    case kXfs:
    case TMPFS_MAGIC:
    case kOverlay:
    case kZfs:
    case NFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
        return Kind::Sensitive;
    default:
        return Kind::Unknown;
    }
}

// The folder that decides: the path itself when it is a folder, else its parent.
std::string folderOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return path;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool folderCasefolds(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    long flags = 0;
    bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    close(fd);
    return folds;
}

// Looks the path up again with its last name in swapped case: the same file
// means names ignore case. A name without letters tells nothing; such a path
// counts as case-sensitive, the usual Linux answer.
bool probeBySwappedName(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return true;
    std::string swapped = path;
    bool changed = false;
    for (size_t i = slash + 1; i < swapped.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(swapped[i]);
        if (std::islower(c)) {
            swapped[i] = static_cast<char>(std::toupper(c));
            changed = true;
        } else if (std::isupper(c)) {
            swapped[i] = static_cast<char>(std::tolower(c));
            changed = true;
        }
    }
    if (!changed)
        return true;
    struct stat a, b;
    if (lstat(path.c_str(), &a) != 0 || lstat(swapped.c_str(), &b) != 0)
        return true;
    return !(a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

}  // namespace

std::optional<bool> caseSensitivityOfType(unsigned long fsType) {
    switch (kindOf(fsType)) {
    case Kind::Insensitive:
        return false;
    case Kind::Sensitive:
        return true;
    case Kind::CasefoldCapable:
    case Kind::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<bool> supportsCaseSensitiveNames(const std::string& existingPath) {
    {
        std::lock_guard lock(probeLock);
        if (probeSlot())
            return probeSlot()(existingPath);
    }
    struct statfs fs;
    if (statfs(existingPath.c_str(), &fs) != 0)
        return std::nullopt;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (std::optional<bool> known = caseSensitivityOfType(type))
        return known;
    if (kindOf(type) == Kind::CasefoldCapable)
        return !folderCasefolds(folderOf(existingPath));
    return probeBySwappedName(existingPath);
}

void setCaseProbeForTesting(CaseProbe probe) {
    std::lock_guard lock(probeLock);
    probeSlot() = std::move(probe);
}

}  // namespace platform::volume
