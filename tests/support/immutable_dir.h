// A folder made immutable for as long as the object lives: nothing in it can
// be created, renamed or removed, not even by root.
#pragma once

#include <string>

namespace testsupport {

class ImmutableDir {
public:
    explicit ImmutableDir(const std::string& dir);
    ~ImmutableDir();
    ImmutableDir(const ImmutableDir&) = delete;
    ImmutableDir& operator=(const ImmutableDir&) = delete;
    // False where the file system or the rights do not allow it.
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

}  // namespace testsupport
