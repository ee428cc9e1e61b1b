/*
 * Finds and reads the manifest of the running program's folder with plain strings and POSIX calls,
 * and tells whether a folder could be swapped for another. runningBundleRoot() derives a candidate
 * path from the executable and accepts it when readBundleManifest() succeeds there.
 * canReplaceInPlace() looks at permissions and the mount, and does not read the manifest.
 */
#include "update/bundle_min.h"

#include "platform/json_text.h"
#include "store/fileio.h"

#include <climits>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>

namespace update {

std::optional<BundleManifest> readBundleManifest(const std::string& root) {
    const auto bytes = FS::readFile(root + "/share/noravi/bundle.json");
    if (!bytes)
        return std::nullopt;
    const auto json = platform::parseJSONText(*bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    // Gives a pointer into json, valid as long as json lives, or null when the member is missing
    // or no string.
    auto text = [&](const char* key) -> const nlohmann::json* {
        auto it = json->find(key);
        return it != json->end() && it->is_string() ? &*it : nullptr;
    };
    const auto *name = text("name"), *version = text("version"), *keyId = text("keyId");
    if (!name || !version || !keyId)
        return std::nullopt;
    BundleManifest manifest{name->get<std::string>(), version->get<std::string>(), std::nullopt,
                            keyId->get<std::string>()};
    // A missing or null build leaves the field empty, but a fraction or a string rejects the whole
    // manifest.
    if (auto it = json->find("build"); it != json->end() && !it->is_null()) {
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            manifest.build = static_cast<std::int64_t>(it->get<std::uint64_t>());
        else if (it->is_number_integer())
            manifest.build = it->get<std::int64_t>();
        else
            return std::nullopt;
    }
    return manifest;
}

std::optional<std::string> runningBundleRoot() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::nullopt;
    // readlink() adds no terminating null, so the length it returned sets the end.
    std::string path(exe, static_cast<std::size_t>(n));
    // Cuts two parts: /opt/noravi/bin/noravi becomes /opt/noravi/bin, then /opt/noravi. A cut that
    // would leave nothing, as for /bin/noravi, ends the search.
    for (int up = 0; up < 2; ++up) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return std::nullopt;
        path.resize(slash);
    }
    if (!readBundleManifest(path))
        return std::nullopt;
    return path;
}

}  // namespace update

namespace update {

bool canReplaceInPlace(const std::string& root) {
    const auto slash = root.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    // Swapping a folder changes entries in its parent, so for /opt/noravi the parent /opt must be
    // writable too.
    const std::string folder = root.substr(0, slash);
    struct statvfs fsInfo {};
    return ::access(root.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0 &&
           ::statvfs(folder.c_str(), &fsInfo) == 0 && !(fsInfo.f_flag & ST_RDONLY);
}

}  // namespace update
