// The relocatable install folder the program runs from (its "bundle root"):
// bin/noravi, share/noravi/... and the manifest share/noravi/bundle.json
// naming the release it holds. Only a copy that runs from such a folder can
// move or update itself; a program installed by the distribution is not one.
#pragma once

#include "update/file_list.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Where the manifest lies below a bundle root.
inline constexpr std::string_view kManifestPath = "share/noravi/bundle.json";
// Where the program lies below a bundle root.
inline constexpr std::string_view kProgramPath = "bin/noravi";

// share/noravi/bundle.json: {"name", "version", "build", "key_id"}.
struct Manifest {
    std::string name;
    std::string version;
    std::int64_t build = 1;
    // The id of the public key that signs this release's updates
    // (keyIdOf() in update/verify.h); empty when the build carries no key.
    std::string keyId;
};

// The manifest below root, or nothing when it is missing, not a JSON object,
// or lacks one of its members or has one of the wrong type.
std::optional<Manifest> readManifest(const std::filesystem::path& root);

// The manifest as the build writes it (sorted keys, no indentation).
std::string manifestText(const Manifest& manifest);

// Whether root holds a whole copy of noravi that can be put in a program
// folder's place: a manifest naming noravi, an executable bin/noravi, and
// every file its list names, nothing else (holdsOnlyItsOwn()).
bool isWholeCopy(const std::filesystem::path& root);

struct Bundle {
    // Absolute, without "." or ".." parts or symbolic links.
    std::filesystem::path root;
    Manifest manifest;

    std::filesystem::path program() const { return root / kProgramPath; }

    // The bundle the program at exe belongs to: exe is <root>/bin/noravi and
    // root holds a valid manifest. A root that is a shared system prefix
    // ("/", "/usr", "/usr/local") belongs to the distribution or the
    // administrator, never to the program itself, and is no bundle.
    static std::optional<Bundle> locate(const std::filesystem::path& exe);
    // The bundle of the running program (/proc/self/exe).
    static std::optional<Bundle> running();
};

}  // namespace update
