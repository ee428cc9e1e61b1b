// The folder tree the sidebar shows, and the listing signature that tells a
// window whether its tree went stale.
//
// One walk builds both. The signature is a 64-bit sum (wrapping) of one term
// per listed document (hash of its path XOR the bit pattern of its mtime), one
// per listed folder (hash of its path XOR 0x5bd1), the millisecond mtimes
// of the listed folder's and the writing folder's "pins.json", and a fixed
// term when the listed folder is missing (or no folder), so that an empty
// folder that vanishes changes it too. It only means something within one
// run of the program: the path hash is this process's.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace FS {

// Device and inode of a folder (symbolic links followed). Walks keep a set of
// them so a folder reached twice, through a link or a loop, is entered once.
struct DirID {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const DirID&) const = default;
};

struct DirIDHash {
    std::size_t operator()(const DirID& id) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9e3779b97f4a7c15ull ^
                                          static_cast<std::uint64_t>(id.dev));
    }
};

using DirIDSet = std::unordered_set<DirID, DirIDHash>;

// The DirID of the folder at path (links followed), or nothing when it cannot
// be examined.
std::optional<DirID> dirID(const std::string& path);

// The string hash of the signature: fixed for the life of the process, equal
// for equal texts.
std::uint64_t pathHash(std::string_view path);

// A document's signature term. A save that changes a listed document's mtime
// adjusts a stored signature by adding the new term and subtracting the old.
std::int64_t docSigTerm(std::string_view path, double mtime);

// Wrapping arithmetic on signatures (no signed overflow).
std::int64_t sigAdd(std::int64_t a, std::int64_t b);
std::int64_t sigSub(std::int64_t a, std::int64_t b);

struct TreeListing {
    nlohmann::json tree = nlohmann::json::array();  // empty without nodes
    std::int64_t signature = 0;
};

// The tree of folder's Markdown documents and folders, and its signature.
// Without nodes only the signature is computed; it has the same value.
TreeListing folderTree(const std::string& folder, bool withNodes);

// The nodes of one folder (recursive), adding their terms to signature.
nlohmann::json scanTree(const std::string& folder, DirIDSet& visited, std::int64_t& signature,
                        bool withNodes);

// Whether a name is a Markdown document's (".md" or ".markdown", any case).
bool isMarkdownName(std::string_view name);

}  // namespace FS
