// Folding sync copies and conflict versions into a side file on load.
#include "store/side_merge.h"

#include "platform/conflict_versions.h"
#include "platform/rename.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace FS {

bool keepDamagedSideAside(const std::string& sideFile) {
    struct stat st {};
    if (::lstat(sideFile.c_str(), &st) != 0)
        return true;
    // A folder in its place may hold anything of the user's: it stays where
    // it is, and no side file is written there.
    if (S_ISDIR(st.st_mode))
        return false;
    if (std::optional<std::string> bytes = readFile(sideFile))
        if (std::optional<nlohmann::json> doc = parseJSON(*bytes); doc && doc->is_object())
            return true;
    const std::string folder = parentPath(sideFile);
    const std::string name = lastComponent(sideFile);
    for (int n = 1; n < 100; ++n) {
        const std::string aside =
            folder + "/" + fitName(name, n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n));
        const int err = platform::renameNoReplace(sideFile, aside);
        if (err == 0)
            return true;
        if (err != EEXIST)
            return false;
    }
    return false;
}

std::optional<nlohmann::json> resolveSideConflicts(const std::string& sideFile,
                                                   std::optional<nlohmann::json> current) {
    using json = nlohmann::json;
    std::vector<std::string> duplicates = syncDuplicates(sideFile);
    platform::ConflictVersions& layer = platform::conflictVersions();
    std::vector<platform::ConflictVersion> versions = layer.unresolved(sideFile);
    if (duplicates.empty() && versions.empty())
        return current;

    const bool readable = current.has_value();
    json merged = current ? std::move(*current) : json{{"v", 1}};
    // A copy that cannot be read, or is not JSON at all, may still be in the
    // middle of being written by a sync client: it stays for the next load.
    // Copies that were read are removed once the merge is written.
    std::vector<std::string> folded;
    for (const std::string& dup : duplicates) {
        std::optional<std::string> bytes = readFile(dup);
        if (!bytes)
            continue;
        std::optional<json> doc = parseJSON(*bytes);
        if (!doc)
            continue;
        if (doc->is_object())
            merged = mergeSide(merged, *doc);
        folded.push_back(dup);
    }
    for (const platform::ConflictVersion& v : versions) {
        std::optional<std::string> bytes = readFile(v.contentPath);
        if (!bytes)
            continue;
        std::optional<json> doc = parseJSON(*bytes);
        if (doc && doc->is_object())
            merged = mergeSide(merged, *doc);
    }

    if ((readable || keepDamagedSideAside(sideFile)) && writeJSONIfChanged(merged, sideFile)) {
        for (const std::string& dup : folded)
            unlink(dup.c_str());
        if (!versions.empty()) {
            for (const platform::ConflictVersion& v : versions)
                layer.markResolved(sideFile, v);
            layer.removeOtherVersions(sideFile);
        }
    }
    return merged;
}

}  // namespace FS
