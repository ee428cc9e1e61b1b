/*
 * Decides which folder documents are written to and keeps that choice in the user defaults.
 * resolve tries the bookmark first, then the stored path, and turns to defaultFolder only when the
 * bookmark leads nowhere and no path is stored. defaultFolder takes an existing folder before it
 * makes a new one, and the cloud drive before Documents.
 */
#include "store/home.h"

#include "platform/cloud.h"
#include "platform/defaults.h"
#include "platform/dirs.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "store/support.h"

#include <unistd.h>

namespace Home {

namespace {

// A key holding another type counts as unset, since get<std::string> would throw on it.
std::optional<std::string> stringValue(const platform::Defaults& u, std::string_view key) {
    std::optional<platform::Value> v = u.get(key);
    if (v && v->is_string())
        return v->get<std::string>();
    return std::nullopt;
}

void remember(platform::Defaults& u, const std::string& path) {
    u.set("folder", path);
    if (std::optional<std::string> mark = DocIO::bookmarkBase64(path))
        u.set("folderMark", *mark);
}

}  // namespace

State resolve(platform::Defaults& u) {
    const std::optional<std::string> stored = stringValue(u, "folder");
    if (std::optional<std::string> mark = stringValue(u, "folderMark")) {
        std::optional<std::string> r = DocIO::resolveBookmarkBase64(*mark);
        // A bookmark can follow its folder into the trash; such a find is passed over and the
        // stored path decides.
        if (r && FS::exists(*r) && !Paths::isInTrash(*r) && FS::isDir(*r)) {
            if (stored && *stored == *r)
                return {*r, false};
            remember(u, *r);
            return {*r, false};
        }
    }
    if (stored) {
        if (FS::isDir(*stored)) {
            remember(u, *stored);
            return {*stored, false};
        }
        // Both keys stay as they are, so the same folder is found again once it is back on disk.
        return {*stored, true};
    }
    std::string p = defaultFolder();
    remember(u, p);
    return {p, false};
}

std::string iCloudDrivePath() {
    return platform::dirs::cloudDrive();
}

bool iCloudDriveUsable(const std::string& path) {
    if (!FS::isDir(path))
        return false;
    auto& cloud = platform::cloud::provider();
    return cloud.signedIn() || cloud.isUbiquitous(path);
}

bool makeWritableDir(const std::string& path) {
    FS::makeDirs(path);
    // The disk is asked rather than makeDirs, so a folder that existed before passes too, if it
    // can be written to.
    return FS::isDir(path) && ::access(path.c_str(), W_OK) == 0;
}

std::string defaultFolder() {
    const std::string cloud = iCloudDrivePath();
    const std::string documents = platform::dirs::documents();
    for (const std::string& candidate :
         {cloud + "/noravi", cloud + "/orvan quiller", documents + "/noravi", documents + "/orvan quiller"}) {
        if (FS::isDir(candidate))
            return candidate;
    }
    if (iCloudDriveUsable(cloud) && FS::isDir(cloud) && makeWritableDir(cloud + "/noravi"))
        return cloud + "/noravi";
    if (makeWritableDir(documents + "/noravi"))
        return documents + "/noravi";
    // The last resort is returned even when it could not be created.
    const std::string last = FS::supportDir() + "/Documents";
    makeWritableDir(last);
    return last;
}

}  // namespace Home
