// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Writes bytes to a file, making parent folders; false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// The whole file, or nothing when it cannot be read.
bool readFile(const std::string& path, std::string& out);
// The whole file, or "<missing>" when it cannot be read (for comparisons).
std::string fileOrMissing(const std::string& path);
// Sets the access and modification times of the item (a link itself, not
// its target) to `seconds` since 1970, fractions kept; fails the current
// test when that is refused.
void setMTime(const std::string& path, double seconds);

}  // namespace testsupport
