// FS::mergeSide of two side objects with 5,000 entries each: half of the keys
// shared (some newer on either side), a few hundred deletions in "gone".
#include "store/side_merge.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using json = nlohmann::json;

// List, time and text follow from k alone, so an id that two sides share sits in the same list in
// both; only mtime can differ.
json side(int offset, int count, int mtimeBias) {
    json o = {{"v", 1}};
    const char* kinds[] = {"elsewhere", "provenance", "cuts", "thoughts"};
    for (const char* kind : kinds)
        o[kind] = json::array();
    for (int i = 0; i < count; ++i) {
        int k = offset + i;
        json e = {{"id", "e" + std::to_string(k)},
                  {"time", 1700000000 + k},
                  {"mtime", 1700000000 + k + ((k % 3 == 0) ? mtimeBias : 0)},
                  {"pos", k % 997},
                  {"text", "some pasted or cut text of a typical length, number " + std::to_string(k)}};
        o[kinds[k % 4]].push_back(std::move(e));
    }
    json gone = json::object();
    // For 5,000 entries this marks 250 ids, every seventh from offset, as deleted 5 after their
    // time. Ids divisible by 3 have an mtime later than that, the others an earlier one.
    for (int i = 0; i < count / 20; ++i)
        gone["e" + std::to_string(offset + i * 7)] = 1700000000 + offset + i * 7 + 5;
    o["gone"] = std::move(gone);
    o["name"] = "auto";
    return o;
}

void BM_MergeSide5000(benchmark::State& state) {
    // The first side holds e0 to e4999, the second e2500 to e7499: 2,500 are shared. Those
    // divisible by 3 are newer by 10 in b, the rest tie.
    const json a = side(0, 5000, 10);
    const json b = side(2500, 5000, 20);
    size_t kept = 0;
    for (auto _ : state) {
        json m = FS::mergeSide(a, b);
        kept = m["elsewhere"].size() + m["provenance"].size() + m["cuts"].size() + m["thoughts"].size();
        benchmark::DoNotOptimize(m);
    }
    state.counters["entries out"] = double(kept);
}
BENCHMARK(BM_MergeSide5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
