// Conflict versions: the other versions of a file that a sync service kept
// when two machines changed it at once. The side-data store folds them into
// the side file and then clears them.
//
// Linux desktops have no such service: the real layer reports none. The
// memory double holds versions that tests add, and records what was resolved.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct ConflictVersion {
    // Where the version's bytes can be read.
    std::string contentPath;
    // What the layer knows the version by.
    std::string token;
};

class ConflictVersions {
public:
    virtual ~ConflictVersions() = default;
    // The unresolved conflict versions of the file at path, in the service's
    // order; none when there are none or the service does not answer.
    virtual std::vector<ConflictVersion> unresolved(const std::string& path) = 0;
    virtual void markResolved(const std::string& path, const ConflictVersion& version) = 0;
    // Drops every version of the file but the current one.
    virtual void removeOtherVersions(const std::string& path) = 0;
};

// The program's layer: the platform's, unless a test installed another one.
ConflictVersions& conflictVersions();
void setConflictVersions(std::unique_ptr<ConflictVersions> layer);

// A layer without versions (what Linux has).
std::unique_ptr<ConflictVersions> makeNoConflictVersions();

class MemoryConflictVersions final : public ConflictVersions {
public:
    void add(const std::string& path, const std::string& contentPath);

    std::vector<ConflictVersion> unresolved(const std::string& path) override;
    void markResolved(const std::string& path, const ConflictVersion& version) override;
    void removeOtherVersions(const std::string& path) override;

    // Tokens marked resolved and paths whose other versions were removed.
    std::vector<std::string> resolvedTokens() const;
    std::vector<std::string> removedPaths() const;

private:
    struct Entry {
        std::string path;
        ConflictVersion version;
        bool resolved = false;
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    std::vector<std::string> resolved_;
    std::vector<std::string> removed_;
    int next_ = 0;
};

}  // namespace platform
