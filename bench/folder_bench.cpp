// Folder services over a generated corpus (bench/make_corpus.py; scripts/bench
// makes it and passes its folder in NORAVI_CORPUS): the sidebar tree, the
// folder search beside ripgrep and grep on the same files, and previews.
#include "platform/dispatch.h"
#include "store/preview.h"
#include "store/search.h"
#include "store/search_engine.h"
#include "store/tree.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The environment is read on the first call and the answer kept for the process; an unset variable
// gives a path that haveCorpus refuses.
const std::string& corpus() {
    static const std::string dir = [] {
        const char* env = std::getenv("NORAVI_CORPUS");
        return std::string(env ? env : "");
    }();
    return dir;
}

// Callers must return at once on false, before their timing loop, as the run is already marked as
// failed. Only existence is tested, not that the path is a folder.
bool haveCorpus(benchmark::State& state) {
    struct stat st;
    if (corpus().empty() || ::stat(corpus().c_str(), &st) != 0) {
        state.SkipWithError("set NORAVI_CORPUS to a folder made by bench/make_corpus.py");
        return false;
    }
    return true;
}

void folderTree(benchmark::State& state) {
    if (!haveCorpus(state))
        return;
    const bool nodes = state.range(0) != 0;
    FS::folderTree(corpus(), nodes);  // warm the caches
    std::size_t n = 0;
    for (auto _ : state) {
        FS::TreeListing l = FS::folderTree(corpus(), nodes);
        n = l.tree.size();
        benchmark::DoNotOptimize(l.signature);
    }
    state.counters["top"] = static_cast<double>(n);
}
BENCHMARK(folderTree)->ArgName("nodes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The query and flags come from the captures below. One job serves all iterations, and the
// counters show the last iteration's result.
void search(benchmark::State& state, const char* query, bool caseSensitive, bool regex, bool prefilter) {
    if (!haveCorpus(state))
        return;
    FS::Job job;
    FS::SearchResult r;
    for (auto _ : state) {
        r = FS::searchengine::run(corpus(), query, caseSensitive, false, regex, job, prefilter);
        benchmark::DoNotOptimize(r.matches);
    }
    state.counters["matches"] = static_cast<double>(r.matches);
    state.counters["files"] = static_cast<double>(r.files);
}
BENCHMARK_CAPTURE(search, rare_word_ci, "zephyrine", false, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
// Differs from rare_word_ci in the last argument alone, so the gap between the two shows what the
// prefilter brings.
BENCHMARK_CAPTURE(search, rare_word_ci_no_prefilter, "zephyrine", false, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(search, rare_word_cs, "zephyrine", true, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(search, common_word_ci, "the", false, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
// Once C++ has unescaped it the pattern is colou?r\w*|gr[ae]y, which finds "colors", "colour",
// "gray" and "grey".
BENCHMARK_CAPTURE(search, regex_ci, "colou?r\\w*|gr[ae]y", false, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same questions to the command-line tools, counting per file.
void tool(benchmark::State& state, const char* program, const char* args) {
    if (!haveCorpus(state))
        return;
    // The shell's command -v fails for a program it cannot find, so a machine without the tool
    // reports a skipped run instead of timing a failing command.
    std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        state.SkipWithError((std::string(program) + " is not installed").c_str());
        return;
    }
    std::string cmd = std::string(program) + " " + args + " '" + corpus() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        // Each timing includes starting a shell and the program, a cost the in-process search
        // above does not have.
        int rc = std::system(cmd.c_str());
        benchmark::DoNotOptimize(rc);
    }
}
// Wall-clock time matters here: the work is done in a child process, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK_CAPTURE(tool, rg_rare_word_ci, "rg", "-c -i zephyrine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tool, rg_common_word_ci, "rg", "-c -i the")->Unit(benchmark::kMillisecond)->UseRealTime();
// The single quotes keep the shell from reading | as a pipe.
BENCHMARK_CAPTURE(tool, rg_regex_ci, "rg", "-c -i 'colou?r\\w*|gr[ae]y'")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tool, grep_rare_word_ci, "grep", "-rci zephyrine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tool, grep_common_word_ci, "grep", "-rci the")->Unit(benchmark::kMillisecond)->UseRealTime();
// -E makes ? and | operators, as they are by default in rg.
BENCHMARK_CAPTURE(tool, grep_regex_ci, "grep", "-rciE 'colou?r\\w*|gr[ae]y'")->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> previewFiles() {
    std::vector<std::string> files;
    FS::DirIDSet visited;
    FS::markdownFiles(corpus(), visited, files);
    // Sorted before the cut so that the choice does not depend on the order of the folder walk: of
    // 2500 files, the first 1000 by path stay.
    std::sort(files.begin(), files.end());
    if (files.size() > 1000)
        files.resize(1000);
    return files;
}

// The excerpts worker asks for many previews at once on the pool.
void previews(const std::vector<std::string>& files) {
    platform::dispatch::concurrentPerform(files.size(), [&](std::size_t i) {
        std::string p = FS::preview(files[i]);
        benchmark::DoNotOptimize(p.data());
    });
}

void previewCold(benchmark::State& state) {
    if (!haveCorpus(state))
        return;
    std::vector<std::string> files = previewFiles();
    long stamp = 1700000000;
    for (auto _ : state) {
        // Keeps up to 1000 utimensat calls out of the measurement, leaving the previews alone to
        // be timed.
        state.PauseTiming();
        // A new modification time makes every cached excerpt stale.
        ++stamp;
        // Access time, then modification time, both at stamp seconds and zero nanoseconds. This
        // alters the times of the corpus files on disk, not their text.
        struct timespec ts[2] = {{stamp, 0}, {stamp, 0}};
        for (const std::string& f : files)
            ::utimensat(AT_FDCWD, f.c_str(), ts, 0);
        state.ResumeTiming();
        previews(files);
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(previewCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void previewWarm(benchmark::State& state) {
    if (!haveCorpus(state))
        return;
    std::vector<std::string> files = previewFiles();
    // One untimed pass fills the cache, so the loop times previews of unchanged files.
    previews(files);
    for (auto _ : state)
        previews(files);
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(previewWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
