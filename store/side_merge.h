// Merging side objects: the copies of one document's side data that sync
// services leave behind become one object again, deterministically, without
// losing an entry that either copy still holds.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace FS {

// The identity of an entry within one list: its string "id", else "t" and
// its "time" truncated to a 64-bit integer (clamped at the ends of the range;
// a time that is missing, not a number or NaN counts as 0).
std::string sideEntryKey(const nlohmann::json& entry);

// When one entry of a key wins over another, and whether it outlives a
// deletion: "mtime" when it is a number, else "time", else 0.
double sideEntryStamp(const nlohmann::json& entry);

// One side object from two. `a` is the object already held, `b` the one
// folded in; every tie keeps `a`. The result always has "v": 1 and the four
// lists; "gone", "name", "door"/"doorAt" and "colw" only when a side has them;
// nothing else.
nlohmann::json mergeSide(const nlohmann::json& a, const nlohmann::json& b);

// The sync copies of the side file at `sideFile` ("b.md 2.json" beside
// "b.md.json"), sorted by name.
std::vector<std::string> syncDuplicates(const std::string& sideFile);

// A side file that is there but holds no readable JSON object (cut short by
// a full disk, say) may still hold the writer's notes. Before a fresh object
// is written in its place it moves aside, beside it as "<name>.bad" (or
// ".bad-2", ...; never over anything). True when nothing damaged is at
// `sideFile` any more; false when it could not be moved, or is a folder
// (left alone), and must not be written over.
bool keepDamagedSideAside(const std::string& sideFile);

// `current` with every sync copy and conflict version of `sideFile` folded
// in. A damaged side file (no `current` though a file is there) is kept
// aside before the merge replaces it. When there was something to fold, writes the result and clears what it
// folded (a copy that could not be read now, for instance because a sync
// client is still writing it, stays for the next load).
std::optional<nlohmann::json> resolveSideConflicts(const std::string& sideFile,
                                                   std::optional<nlohmann::json> current);

}  // namespace FS
