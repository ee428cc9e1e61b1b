// In-process coordination of reads and writes of one file: readers share,
// a writer excludes everyone. Files are told apart by their canonical path.
// Other processes get no such guarantee; atomic replacement gives them the
// old bytes or the new ones.

#include "store/docio.h"
#include "store/paths.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace DocIO {

namespace {

struct Entry {
    std::shared_mutex lock;
    size_t users = 0;
};

std::mutex tableLock;
std::map<std::string, Entry>& table() {
    // Never destroyed: a worker may still hold a lease while the process exits.
    static auto& entries = *new std::map<std::string, Entry>;
    return entries;
}

// Holds the entry of one file for the time of a coordinated access; the entry
// goes away with its last user.
class Lease {
public:
    explicit Lease(std::string key) : key_(std::move(key)) {
        std::lock_guard guard(tableLock);
        entry_ = &table()[key_];
        ++entry_->users;
    }
    ~Lease() {
        std::lock_guard guard(tableLock);
        if (--entry_->users == 0)
            table().erase(key_);
    }
    std::shared_mutex& lock() { return entry_->lock; }

private:
    std::string key_;
    Entry* entry_;
};

}  // namespace

void coordinateReading(const std::string& path, const std::function<void(const std::string&)>& body) {
    Lease lease(Paths::canonical(path));
    std::shared_lock hold(lease.lock());
    body(path);
}

void coordinateWriting(const std::string& path, const std::function<void(const std::string&)>& body) {
    Lease lease(Paths::canonical(path));
    std::unique_lock hold(lease.lock());
    body(path);
}

}  // namespace DocIO
