// A second file system for tests that cross file-system boundaries: a tmpfs
// mounted on a folder, inside a mount namespace private to this process (so
// nothing outside the test sees it). Needs root, or at least CAP_SYS_ADMIN;
// where that is missing the mount fails and the test skips.
#pragma once

#include <string>

namespace testsupport {

class ScratchMount {
public:
    // Mounts a fresh tmpfs of `size` (as mount(8) writes it) on the existing
    // folder `dir`.
    explicit ScratchMount(std::string dir, const std::string& size = "16m");
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool ok() const { return ok_; }
    // Mounts it again read-only, keeping what was written into it.
    bool makeReadOnly();
    // Why the mount failed.
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    bool ok_ = false;
    std::string error_;
};

// Fills the file system holding `filler`'s folder with that one file, until
// the disk is full; false when it could not be filled.
bool fillUp(const std::string& filler);

}  // namespace testsupport
