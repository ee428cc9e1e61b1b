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

struct PrepRequest {
    std::string archive;  // "update.zip" in workDir
    std::string workDir;
    Release release;
    std::string trustedKey;  // base64 raw Ed25519 public key; empty: none
    std::string runningRoot;  // the running copy's folder
    pid_t pid = 0;
};

PrepResult prepare(const PrepRequest& request);

// What unpacking an archive came to.
enum class Unpack {
    ok,
    // Not a readable zip, an entry named outside the folder ("..", an
    // absolute name), or a write that failed.
    failed,
    // An entry no program folder holds: a device, a FIFO, a socket, a hard
    // link, a set-user-id or set-group-id file.
    forbidden,
};

// Unpacks the zip at archive into the existing folder dest.
Unpack unpackZip(const std::string& archive, const std::string& dest);

// Whether an unpacked program folder holds only plain files, folders and
// links, no set-id file, no link that is absolute or leads out of the folder,
// and an executable regular file bin/noravi.
bool isSoundBundle(const std::string& root);

}  // namespace update
