/*
 * Keeps the process-wide conflict layer, created on first request, and supplies two kinds of
 * layer: one without versions and one that holds them in memory. In the memory layer, resolving
 * only marks an entry, which stays listed but hidden until the other versions of its path are
 * removed.
 */
#include "platform/conflict_versions.h"

#include <algorithm>

namespace platform {
namespace {

class NoConflictVersions final : public ConflictVersions {
public:
    std::vector<ConflictVersion> unresolved(const std::string&) override { return {}; }
    void markResolved(const std::string&, const ConflictVersion&) override {}
    void removeOtherVersions(const std::string&) override {}
};

// Guards the pointer only; calls made through the returned reference run outside this lock.
std::mutex gLayerLock;
std::shared_ptr<ConflictVersions> gLayer;

}  // namespace

ConflictVersions& conflictVersions() {
    std::lock_guard guard(gLayerLock);
    if (!gLayer)
        gLayer = makeNoConflictVersions();
    return *gLayer;
}

// Null makes the next conflictVersions() call create the default layer again. References to the
// replaced layer end here.
void setConflictVersions(std::unique_ptr<ConflictVersions> layer) {
    std::lock_guard guard(gLayerLock);
    gLayer = std::move(layer);
}

std::unique_ptr<ConflictVersions> makeNoConflictVersions() {
    return std::make_unique<NoConflictVersions>();
}

void MemoryConflictVersions::add(const std::string& path, const std::string& contentPath) {
    std::lock_guard guard(lock_);
    // The counter runs across all paths, so tokens v0, v1 and so on are unique within this object.
    entries_.push_back({path, {contentPath, "v" + std::to_string(next_++)}, false});
}

std::vector<ConflictVersion> MemoryConflictVersions::unresolved(const std::string& path) {
    std::lock_guard guard(lock_);
    std::vector<ConflictVersion> out;
    for (const Entry& e : entries_)
        if (e.path == path && !e.resolved)
            out.push_back(e.version);
    return out;
}

void MemoryConflictVersions::markResolved(const std::string& path, const ConflictVersion& version) {
    std::lock_guard guard(lock_);
    for (Entry& e : entries_) {
        // Skipping resolved entries means a repeated call records the token once.
        if (e.path == path && e.version.token == version.token && !e.resolved) {
            e.resolved = true;
            resolved_.push_back(version.token);
        }
    }
}

void MemoryConflictVersions::removeOtherVersions(const std::string& path) {
    std::lock_guard guard(lock_);
    // Drops resolved and unresolved entries alike; the path is recorded even when nothing matched.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    removed_.push_back(path);
}

std::vector<std::string> MemoryConflictVersions::resolvedTokens() const {
    std::lock_guard guard(lock_);
    return resolved_;
}

std::vector<std::string> MemoryConflictVersions::removedPaths() const {
    std::lock_guard guard(lock_);
    return removed_;
}

}  // namespace platform
