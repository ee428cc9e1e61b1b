#include "store/root.h"

namespace FS {

namespace {

std::string& rootValue() {
    // Never destroyed: workers still running at exit read it.
    static std::string& value = *new std::string;
    return value;
}

}  // namespace

std::mutex& rootLock() {
    static std::mutex lock;
    return lock;
}

std::string root() {
    std::lock_guard guard(rootLock());
    return rootValue();
}

void setRoot(std::string path) {
    std::lock_guard guard(rootLock());
    rootValue() = std::move(path);
}

}  // namespace FS
