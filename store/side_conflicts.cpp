// Folding sync copies and conflict versions into a side file on load.
#include "store/side_merge.h"

#include "platform/conflict_versions.h"
#include "store/fileio.h"
#include "store/metadir.h"

#include <unistd.h>

namespace FS {

std::optional<nlohmann::json> resolveSideConflicts(const std::string& sideFile,
                                                   std::optional<nlohmann::json> current) {
    using json = nlohmann::json;
    std::vector<std::string> duplicates = syncDuplicates(sideFile);
    platform::ConflictVersions& layer = platform::conflictVersions();
    std::vector<platform::ConflictVersion> versions = layer.unresolved(sideFile);
    if (duplicates.empty() && versions.empty())
        return current;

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

    if (writeJSONIfChanged(merged, sideFile)) {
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
