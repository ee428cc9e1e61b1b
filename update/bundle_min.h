// The little the updater needs to know about a program folder ("bundle"):
// a relocatable install with bin/noravi and the manifest
// share/noravi/bundle.json naming the program, its version and build and the
// id of the key its releases are signed with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

struct BundleManifest {
    std::string name;
    std::string version;
    std::optional<std::int64_t> build;
    std::string keyId;
};

// The manifest of the bundle at root, or nothing when it is missing, is not
// a JSON object, or lacks a string "name", "version" or "keyId" ("build",
// when present, an integer).
std::optional<BundleManifest> readBundleManifest(const std::string& root);

// The bundle the running program belongs to: the folder above the one that
// holds the executable, when it carries a manifest. Nothing for a program
// installed by the distribution, which is updated by its package manager.
std::optional<std::string> runningBundleRoot();

// Whether the program folder at root can be replaced where it lies: it and
// the folder around it are writable and not on a read-only file system.
bool canReplaceInPlace(const std::string& root);

}  // namespace update
