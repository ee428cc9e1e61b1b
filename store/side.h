// Side data: what the editor page keeps beside a document without writing it
// into the file (pasted text, cuts, notes, provenance, deletions, whether the
// name was chosen by hand, a few view settings), as one JSON object per
// document.
//
// A document inside a project keeps it in the project's metadata folder at
// its relative path with ".json" appended (/w/a/b.md -> /w/.noravi/a/b.md.json;
// a name too long for that is shortened, FS::fitName);
// any other document in <support>/local/<id>.json under its identity from the
// local index. Older versions kept "elsewhere" and "provenance" in one file
// per kind in the support directory; those are carried into the side file
// while it does not exist yet and are never written or deleted.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace FS {

// Where the document's side file is (it need not exist). Outside any project
// `create` gives the document an identity when it has none.
std::optional<std::string> sideURL(const std::string& path, bool create);

// "elsewhere", "cuts", "thoughts", "provenance", "gone", "name": the keys
// that can be set one at a time.
const std::set<std::string>& sideKinds();

// A side file out of proportion with its document: over kSideFileMax bytes,
// or over kSideFileFloor bytes and kSideFileRatio times the document's size.
// The page reads and writes it whole on every change of its side data, so
// such a file (left by a sync mishap or another program) is moved aside to
// "<side file>.large-<seconds since 1970>" and the document starts with no
// side data. The moved file and its size, or nothing when the side file is in
// proportion, absent, or could not be moved.
inline constexpr std::uint64_t kSideFileFloor = 1u << 20;
inline constexpr std::uint64_t kSideFileMax = 16u << 20;
inline constexpr std::uint64_t kSideFileRatio = 4;
struct SideAside {
    std::string file;
    std::uint64_t size = 0;
};
std::optional<SideAside> keepOversizedSideAside(const std::string& docPath, const std::string& sideFile);

// The document's side object after moving older and misplaced copies into
// place, keeping an oversized side file aside (reported in `aside`) and
// folding in sync copies; {} when there is none.
nlohmann::json loadSide(const std::string& path, std::optional<SideAside>* aside = nullptr);

// The whole object when `kind` is empty, else the value under `kind` or null.
// A whole object whose side file was just kept aside for its size (see
// keepOversizedSideAside) carries {"file", "size"} of it under "aside".
nlohmann::json sideGet(const std::string& kind, const std::string& path);

// Stores one kind, or with an empty kind replaces the whole object (keeping a
// stored "name" the new object does not mention). A document without a side
// file gets one only when the object carries something. A damaged side file
// is kept aside first (keepDamagedSideAside), and never written over. False when a write
// was due and failed (or the document could get no identity); an unknown
// kind, an object with nothing to keep and bytes already stored count as
// success, since nothing needed writing.
bool sideSet(const std::string& kind, const std::string& path,
             const std::optional<nlohmann::json>& data);

// <support>/<kind>/<document key>.json of the older layout.
std::string legacySideURL(const std::string& kind, const std::string& path);

// The side object built from the older files; nothing when there are none.
std::optional<nlohmann::json> readLegacySide(const std::string& path);

// Writes the older data of `path` into the side file at `url` when that does
// not exist yet; the object written (or built), else nothing.
std::optional<nlohmann::json> migrateLegacySide(const std::string& path, const std::string& url);

// migrateLegacySide for every Markdown document below `folder` that lies in
// a project.
void migrateSideInTree(const std::string& folder);

// The side file of `path` in the metadata folder of the project `root`.
std::string projectSideFile(const std::string& root, const std::string& path);

}  // namespace FS
