// Between the download of an update archive and the install: proves the
// archive is the one its maker released, unpacks it without letting it write
// outside its folder, checks that what came out is a sound program folder of
// that release, and stages a copy beside the running copy, where the install
// can swap it in with two renames within one folder.
//
// Runs on a worker thread; touches nothing of the running copy.
#pragma once

#include "update/feed.h"
#include "update/install.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace update {

struct PrepResult {
    // A verified update staged beside the running copy, ready to be swapped
    // in: the running copy's folder, the new copy beside it, the name the
    // running copy takes during the swap, and the download's folder, removed
    // once the swap is over.
    std::optional<InstallJob> staged;
    // On failure, the text for the user.
    std::string message;
};

// What an archive may unpack to: a small archive of repeated bytes can
// unpack to far more than any disk holds.
struct UnpackLimits {
    std::uint64_t maxBytes = 1ull << 30;
    std::size_t maxEntries = 20000;
};

struct PrepRequest {
    std::string archive;  // "update.zip" in workDir
    std::string workDir;
    Release release;
    std::string trustedKey;  // base64 raw Ed25519 public key; empty: none
    std::string runningRoot;  // the running copy's folder
    pid_t pid = 0;
    UnpackLimits limits;
};

PrepResult prepare(const PrepRequest& request);

// What unpacking an archive came to.
enum class Unpack {
    ok,
    // Not a readable zip, or a write that failed (also one through a link
    // the archive made).
    failed,
    // An entry named outside the folder: absolute, or with "..".
    outside,
    // An entry no program folder holds: a device, a FIFO, a socket, a hard
    // link, a set-user-id or set-group-id file.
    forbidden,
    // More entries or more bytes than the limits allow.
    tooLarge,
};

// Unpacks the zip at archive into the existing folder dest, with no file or
// folder writable by others than its owner.
Unpack unpackZip(const std::string& archive, const std::string& dest, const UnpackLimits& limits = {});

// What an unpacked program folder is.
enum class BundleCheck {
    sound,
    // Something other than plain files, folders and links, or a set-id file.
    forbiddenItem,
    // An absolute link, or one that leads out of the folder, by its own text
    // or through other links: judged within the folder alone, so that it
    // holds wherever the folder lies and whatever it is called.
    linkOutside,
    // No executable regular file bin/noravi.
    noProgram,
    // Items its file list does not name (holdsOnlyItsOwn()).
    unlisted,
};
BundleCheck checkBundle(const std::string& root);

}  // namespace update
