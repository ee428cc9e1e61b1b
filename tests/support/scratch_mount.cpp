#include "tests/support/scratch_mount.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace testsupport {
namespace {

// The process leaves the shared mount namespace once; "/" becomes private so
// the mounts made here never propagate back to the host.
bool enterPrivateNamespace(std::string& error) {
    static int result = [] {
        if (unshare(CLONE_NEWNS) != 0)
            return errno;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno;
        return 0;
    }();
    if (result != 0)
        error = std::string("private mount namespace: ") + std::strerror(result);
    return result == 0;
}

}  // namespace

ScratchMount::ScratchMount(std::string dir, const std::string& size) : dir_(std::move(dir)) {
    if (!enterPrivateNamespace(error_))
        return;
    if (mount("noravi-scratch", dir_.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) != 0) {
        error_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    ok_ = true;
}

bool ScratchMount::makeReadOnly() {
    return ok_ && mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

ScratchMount::~ScratchMount() {
    if (ok_)
        umount2(dir_.c_str(), MNT_DETACH);
}

bool fillUp(const std::string& filler) {
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

}  // namespace testsupport
