// Snapshot cost: FS::writeSnapshot of a 100 KB document with throttle 0, each
// write followed by the per-document prune (a steady 100 snapshots once the
// first hundred are there), and the prune alone over 100 snapshots.
#include "store/history.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Read once per process: set before the first use.
const std::string kRoot = [] {
    // scripts/bench runs every program with a home of its own, removed after.
    const char* home = std::getenv("HOME");
    std::string dir = std::string(home && *home ? home : "/tmp") + "/noravi-bench";
    setenv("OQ_HISTORY_DIR", (dir + "/history").c_str(), 1);
    setenv("OQ_HISTORY_THROTTLE", "0", 1);
    setenv("OQ_SUPPORT_DIR", (dir + "/support").c_str(), 1);
    return dir;
}();

std::string document(size_t size, uint64_t n) {
    std::string text;
    text.reserve(size + 32);
    static const char* line = "The quick brown fox jumps over the lazy dog, again and again.\n";
    while (text.size() < size)
        text += line;
    text.resize(size - 20);
    text += "\nversion " + std::to_string(n);
    return text;
}

void BM_WriteSnapshot100KB(benchmark::State& state) {
    const std::string doc = kRoot + "/docs/write.md";
    std::vector<std::string> bodies;
    for (int i = 0; i < 16; ++i)
        bodies.push_back(document(100 * 1024, uint64_t(i)));
    uint64_t n = 0;
    double t = 1700000000.0;
    for (auto _ : state) {
        // A different text each time, so the identity check never skips.
        FS::writeSnapshot(doc, bodies[n % bodies.size()], false, t);
        ++n;
        t += 0.001;
    }
    state.counters["snapshots kept"] = double(FS::snapshotIDs(FS::historyDir(doc)).size());
    state.SetBytesProcessed(int64_t(n) * 100 * 1024);
}
BENCHMARK(BM_WriteSnapshot100KB)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_PruneDocHistoryAt100(benchmark::State& state) {
    const std::string doc = kRoot + "/docs/prune.md";
    for (int i = 0; i < 100; ++i)
        FS::writeSnapshot(doc, document(100 * 1024, uint64_t(i)), true, 1600000000.0 + i);
    const std::string dir = FS::historyDir(doc);
    for (auto _ : state)
        FS::pruneDocHistory(dir, FS::historyDocCap());
    state.counters["snapshots"] = double(FS::snapshotIDs(dir).size());
}
BENCHMARK(BM_PruneDocHistoryAt100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
