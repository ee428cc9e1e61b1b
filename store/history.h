// History: whole copies of a document's bytes ("snapshots"), taken while the
// user writes, before something overwrites the file, when a window closes and
// before the program quits.
//
// Each document has a folder under the history root named by its document
// key, holding "path.txt" (the path the history was first written for) and
// one file per snapshot, named by its id (milliseconds since 1970) and ".md".
// Ids of one document strictly increase. Two prunes bound the size: one per
// document after every write, one over all documents at most every 600 s.
//
// Every write (snapshots, baselines, history moves) runs on historyQueue();
// listing and reading may run on any thread. Only writeSnapshot reports
// whether it failed: a page that snapshots before a destructive step asks.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::dispatch {
class SerialQueue;
}

namespace FS {

// The settings as read from the environment. Each parser takes the
// variable's value, or nullptr when it is unset.
//
// OQ_HISTORY_THROTTLE: a floating-point number in the C locale, the whole
// text (no blanks); 300 when unset or unparsable.
double parseHistoryThrottle(const char* value);
// OQ_HISTORY_DOC_CAP / OQ_HISTORY_TOTAL_CAP: an optional sign and ASCII
// digits, nothing else, within 64 bits; `fallback` otherwise.
int64_t parseHistoryCap(const char* value, int64_t fallback);
// A signed 64-bit decimal integer: optional "+" or "-", then digits only.
std::optional<int64_t> parseDecimalInt64(std::string_view text);

inline constexpr double kDefaultHistoryThrottle = 300;
inline constexpr int64_t kDefaultHistoryDocCap = 209715200;
inline constexpr int64_t kDefaultHistoryTotalCap = 2147483648;

// Read once per process, on first use.
const std::string& historyRoot();
double historyThrottle();
int64_t historyDocCap();
int64_t historyTotalCap();
// Whether OQ_HISTORY_TOTAL_CAP is in the environment at all (any value): the
// total prune then runs after every snapshot instead of every 600 s.
bool historyTotalCapSet();

// The serial queue "oq.history".
platform::dispatch::SerialQueue& historyQueue();

// Removes the temporary files of snapshot writes that were killed halfway
// from every document folder, those unchanged for FS::kStaleWriteAge
// seconds. The number removed.
int removeStaleSnapshotWrites();

// The document folder of a path (after moving a folder of the older layout,
// named by the key of the raw path text, to its current name).
std::string historyDir(const std::string& path);

// The snapshot ids in a document folder, newest first.
std::vector<int64_t> snapshotIDs(const std::string& folder);

// Writes one snapshot unless the throttle (when not forced) or an identical
// newest snapshot skips it, then prunes. `date` in seconds since 1970,
// now when absent. Runs on historyQueue(). False only when a snapshot was
// due and could not be stored; a skipped one counts as success.
bool writeSnapshot(const std::string& path, std::string_view bytes, bool force,
                   std::optional<double> date = std::nullopt);

// The same with the bytes read from `source` (a file open for reading, from
// its start), compared and copied a block at a time: a large document is
// never held in memory whole for its snapshot.
bool writeSnapshotFrom(const std::string& path, int source, bool force, std::optional<double> date = std::nullopt);

// The first snapshot of a document without history, copied from `source`
// (a file open for reading, from where it stands) a block at a time, dated
// `date`; nothing is written when the document already has a snapshot.
// Runs on historyQueue(). False when it could not be stored.
bool writeFirstSnapshot(const std::string& path, int source, double date);

// Keeps the 3 newest snapshots always, at most 100, and no more than `cap`
// bytes counting from the newest.
void pruneDocHistory(const std::string& folder, int64_t cap);

// Deletes the oldest snapshots of all documents (never one of a document's
// 3 newest) until the total is at most `cap`. Returns the totals before and
// after. Folders whose names begin with "." are neither counted nor touched.
std::pair<int64_t, int64_t> pruneTotalHistory(const std::string& root, int64_t cap);

// pruneTotalHistory of the history root with the total cap, at most every
// 600 s (every call when OQ_HISTORY_TOTAL_CAP is in the environment).
void maybePruneTotalHistory();

struct SnapshotInfo {
    int64_t id = 0;
    int64_t size = 0;  // 0 when the file's size cannot be read
    nlohmann::json toJSON() const { return {{"id", id}, {"size", size}}; }
};

SnapshotInfo snapshotInfo(const std::string& path, int64_t id);
// Newest first.
std::vector<SnapshotInfo> historyList(const std::string& path);
// The decoded text of one snapshot ("\n" line breaks); empty when missing.
std::string historyRead(const std::string& path, int64_t id);

// Carries a document's history to its new path, unless the new path already
// has a history; for a folder (already at newPath), the history of every
// document below it. Runs on historyQueue().
void moveHistory(const std::string& oldPath, const std::string& newPath);

}  // namespace FS

namespace DocIO {

// FS::writeSnapshot forced / not forced, dated now. Run on FS::historyQueue().
// False when the snapshot could not be stored.
bool snapshotForced(const std::string& path, std::string_view bytes);
void snapshotThrottled(const std::string& path, std::string_view bytes);

// A forced snapshot of what the file at `path` holds now, read from the file
// as it is copied (FS::writeSnapshotFrom); `date` as there. Nothing is done
// when the file cannot be read, holds more than `maxBytes`, or is empty and
// `emptyToo` is false. True when the history holds the file's bytes
// (stored now, or the newest snapshot already); false when nothing was done
// or the snapshot could not be stored. Run on FS::historyQueue().
bool snapshotFile(const std::string& path, std::optional<double> date, std::uint64_t maxBytes, bool emptyToo);

// Gives a document without history a first snapshot of what is on disk,
// dated by the file's modification time. Run on FS::historyQueue().
void ensureHistoryBaseline(const std::string& path);

}  // namespace DocIO
