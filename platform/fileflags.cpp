/*
 * Answers from the installed probe if there is one, otherwise from the inode flags read through a
 * short-lived descriptor.
 */
#include "platform/fileflags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>

namespace platform::fileflags {

namespace {

std::mutex probeLock;
ImmutableProbe& probeSlot() {
    static ImmutableProbe probe;
    return probe;
}

}  // namespace

std::optional<bool> isImmutable(const std::string& path) {
    {
        // The probe runs with probeLock held, so it must not call back into these functions.
        std::lock_guard lock(probeLock);
        if (probeSlot())
            return probeSlot()(path);
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    long flags = 0;
    std::optional<bool> answer;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        answer = (flags & FS_IMMUTABLE_FL) != 0;
    close(fd);
    return answer;
}

void setImmutableProbeForTesting(ImmutableProbe probe) {
    std::lock_guard lock(probeLock);
    probeSlot() = std::move(probe);
}

}  // namespace platform::fileflags
