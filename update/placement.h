// Where the running copy lies, and what that lets it do: a copy on
// removable media or a read-only file system (a mounted image, a stick, a
// CD) cannot replace itself and is offered a move into the user's
// applications folder instead; an update is installed in place only where
// the copy's folder and root can be written.
#pragma once

#include "update/bundle.h"
#include "update/feed.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Whether path lies below a mount point of removable media (/media,
// /run/media, /mnt). Only the text counts.
bool isRemovablePlace(const std::filesystem::path& path);
// Whether the file system holding path is mounted read-only.
bool isReadOnlyFileSystem(const std::filesystem::path& path);
// Either of the two: the place a copy cannot update itself from.
bool isOnDiskImageOrTranslocated(const std::filesystem::path& root);

// Whether this process may write into path (access(2)).
bool isWritable(const std::filesystem::path& path);
using Writable = std::function<bool(const std::filesystem::path&)>;

struct Placement {
    // The running copy is a bundle (not installed by the distribution).
    bool bundle = false;
    bool onDiskImageOrTranslocated = false;
    bool folderWritable = false;  // the folder holding the bundle's root
    bool rootWritable = false;
    // The root holds only what noravi installed there (holdsOnlyItsOwn()):
    // only such a folder may be copied or replaced as a whole.
    bool ownFolder = false;
};
Placement placementOf(const std::optional<Bundle>& running, const Writable& writable = isWritable);

// The archive to download and the digest it must have, when the release can
// be installed in place: an https archive, a well-formed digest, and a
// bundle of its own folder outside removable media whose folder and root can
// be written.
struct InstallPlan {
    std::string archiveUrl;
    // 64 lowercase hexadecimal digits.
    std::string digest;
};
std::optional<InstallPlan> installPlan(const Release& release, const Placement& placement);

// url when it parses as a URL whose scheme is https (in any case), else nothing.
std::optional<std::string> httpsOnly(std::string_view url);

// Whether to offer the move into the applications folder: a bundle of its
// own folder on removable media or a read-only file system, the user has not
// asked never to be asked, and the offer was not made earlier in this run.
bool shouldOfferMove(const Placement& placement, bool suppressed, bool offeredThisRun);

}  // namespace update
