#include "bridge/save_history.h"

#include "platform/dispatch.h"
#include "store/docio.h"
#include "store/history.h"
#include "store/metadir.h"
#include "store/paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace SaveHistory {

namespace {

struct Run {
    bool open = false;  // saves are under way; its end is due
    // The file's stamp when its bytes were last kept: unchanged since, they
    // need no reading to know the history holds them.
    std::optional<nlohmann::json> kept;
};

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// By path key.
std::map<std::string, Run>& runs() {
    static std::map<std::string, Run> r;
    return r;
}

// Keeps what the disk holds as a version, dated when it was written (the
// newest snapshot being the same bytes, nothing is written).
void keepDisk(const std::string& path, const std::string& key) {
    const std::optional<nlohmann::json> stamp = DocIO::stamp(path);
    {
        std::lock_guard hold(lock());
        const Run& run = runs()[key];
        if (stamp && run.kept && DocIO::stampsEqual(stamp, *run.kept))
            return;
    }
    // An empty file holds nothing to go back to; a file grown past what a
    // document may be is never read whole. The snapshot is copied from the
    // file: the page's new text is in memory already, its old one need not be.
    const double written = FS::mtime(path);
    bool stored = false;
    FS::historyQueue().sync([&] { stored = DocIO::snapshotFile(path, written, DocIO::kMaxDocumentBytes, false); });
    if (stored) {
        std::lock_guard hold(lock());
        runs()[key].kept = stamp;
    }
}

void endRun(const std::string& path) {
    const std::string key = Paths::key(path);
    {
        std::lock_guard hold(lock());
        runs()[key].open = false;
    }
    keepDisk(path, key);
}

}  // namespace

void beforeWrite(const std::string& path) {
    const std::string key = Paths::key(path);
    {
        std::lock_guard hold(lock());
        Run& run = runs()[key];
        if (run.open)
            return;
        run.open = true;
    }
    keepDisk(path, key);
    // The end waits on the save queue behind the saves queued by then, so it
    // finds on disk what the last of them wrote.
    platform::dispatch::after(std::max(0.0, FS::historyThrottle()), [path] {
        DocIO::saveQueue().async([path] { endRun(path); });
    });
}

}  // namespace SaveHistory
