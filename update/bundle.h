// The relocatable install folder the program runs from (its "bundle root"):
// bin/noravi, share/noravi/... and the manifest share/noravi/bundle.json
// naming the release it holds. Only a copy that runs from such a folder can
// move or update itself; a program installed by the distribution is not one.
#pragma once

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
// The list of what `cmake --install` laid out below the root (this list
// included): one relative path a line.
inline constexpr std::string_view kFileListPath = "share/noravi/files";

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

// Whether the folder at root holds nothing but what its file list names:
// every item below it is a listed file or a folder on the way to one. A
// prefix shared with other programs (~/.local, /opt) holds other things, and
// replacing it would take them along; so does a folder without a list. Never
// looks into a folder the list does not lead into, so a large shared prefix
// costs no more than the program's own files.
bool holdsOnlyItsOwn(const std::filesystem::path& root);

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
