// Document store speed: decoding and encoding, saving, path keys.

#include "store/docio.h"
#include "store/fileio.h"
#include "store/paths.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A hex escape swallows every hex digit after it, so the character behind each run of escapes must
// not be 0-9 or a-f; here a space or a "v" follows.
const char* const kEnglish =
    "The morning came slowly over the hills, and the river, still grey with the night, carried the "
    "first light down towards the town. She wrote in the caf\xC3\xA9 by the bridge \xE2\x80\x94 a notebook, "
    "a pencil, a cup gone cold \xE2\x80\x94 and watched the boats leave one after another.\n\n"
    "Nothing she wrote that week survived the winter, but the habit did: a page before breakfast, "
    "a page after the walk, and on good days a third, na\xC3\xAFve and unplanned, at night.\n\n";

const char* const kChineseSimplified =
    "春天来了，山上的花都开了。我们在河边散步，谈论着写作和生活。"
    "她每天早上写一页，晚上再读一遍，慢慢地，这些文字变成了一本书。"
    "朋友们问她为什么坚持，她说：只是因为喜欢安静地思考。\n\n";

// Each character must exist in Big5, or convert() ends the program. The same holds for the
// Japanese sample and Shift JIS.
const char* const kChineseTraditional =
    "春天來了，山上的花都開了。我們在河邊散步，談論著寫作和生活。"
    "她每天早上寫一頁，晚上再讀一遍，慢慢地，這些文字變成了一本書。"
    "朋友們問她為什麼堅持，她說：只是因為喜歡安靜地思考。\n\n";

const char* const kJapanese =
    "春が来て、山の花が咲きました。私たちは川のほとりを散歩しながら、書くことについて話しました。"
    "彼女は毎朝一ページを書き、夜にもう一度読み返します。少しずつ、その言葉は一冊の本になりました。\n\n";

// Appends whole units only, so no UTF-8 character is cut at the end; the result may exceed size by
// up to one unit less a byte, which the reserve allows for. The unit must not be empty, or the
// loop would not end.
std::string repeatTo(const std::string& unit, size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

std::string convert(const std::string& utf8, const char* charset) {
    gsize written = 0;
    // Without a fallback, g_convert returns null for a character the charset lacks, rather than a
    // substitute that would change the sample.
    gchar* out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), charset, "UTF-8", nullptr, &written, nullptr);
    if (!out) {
        std::fprintf(stderr, "cannot convert the sample to %s\n", charset);
        std::abort();
    }
    std::string bytes(out, written);
    g_free(out);
    return bytes;
}

void decodeBench(benchmark::State& state, const std::string& bytes, const char* expectEnc) {
    for (auto _ : state) {
        std::optional<DocIO::Text> t = DocIO::decode(bytes);
        // A wrong guess of the encoding would time another path through the decoder, so it fails
        // the run. SkipWithError does not leave the loop by itself, hence the break.
        if (!t || t->enc != expectEnc) {
            state.SkipWithError("wrong decoding");
            break;
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_DecodeUTF8_10MB(benchmark::State& state) {
    // Static, because the library may call the function several times while it settles the
    // iteration count; the sample is built once, outside the timed loop.
    static const std::string bytes = repeatTo(kEnglish, 10 << 20);
    decodeBench(state, bytes, "UTF-8");
}

void BM_DecodeUTF8_CRLF_10MB(benchmark::State& state) {
    static const std::string bytes = [] {
        std::string lf = repeatTo(kEnglish, 10 << 20), out;
        // Each "\n" becomes "\r\n", so the input is slightly larger than 10 MB, and the throughput
        // counts the added bytes.
        for (char c : lf) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    }();
    decodeBench(state, bytes, "UTF-8");
}

void BM_DecodeGB18030_1MB(benchmark::State& state) {
    // The 1 MB is measured before the conversion. Most characters here shrink from three bytes to
    // two, so the decoder gets roughly 700 KB, and the throughput is figured on that.
    static const std::string bytes = convert(repeatTo(kChineseSimplified, 1 << 20), "GB18030");
    decodeBench(state, bytes, "GB18030");
}

void BM_DecodeBig5_1MB(benchmark::State& state) {
    static const std::string bytes = convert(repeatTo(kChineseTraditional, 1 << 20), "BIG5");
    // iconv's charset name and the label that decode() reports are spelled differently; the label
    // is compared exactly.
    decodeBench(state, bytes, "Big5");
}

void BM_DecodeShiftJIS_1MB(benchmark::State& state) {
    static const std::string bytes = convert(repeatTo(kJapanese, 1 << 20), "SHIFT_JIS");
    decodeBench(state, bytes, "Shift JIS");
}

void BM_EncodeUTF8_10MB_LF(benchmark::State& state) {
    static const std::string text = repeatTo(kEnglish, 10 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(DocIO::encode(text, std::string("\n"), false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EncodeUTF8_10MB_CRLF(benchmark::State& state) {
    static const std::string text = repeatTo(kEnglish, 10 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(DocIO::encode(text, std::string("\r\n"), true));
    // Counts the text that goes in, not the longer output with its carriage returns and byte order
    // mark, so the figure compares directly with the LF run.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EncodeBackChinese_1MB(benchmark::State& state) {
    static const std::string text = repeatTo(kChineseSimplified, 1 << 20);
    // Same arguments as the LF run; what differs is the text, mostly three-byte characters, and
    // its size of 1 MB.
    for (auto _ : state)
        benchmark::DoNotOptimize(DocIO::encode(text, std::string("\n"), false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// A folder for the file benchmarks, removed at exit.
const std::string& benchDir() {
    // Made on the first call and shared by all file benchmarks of the run, which therefore use
    // different names inside it.
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/noravi-bench.XXXXXX";
        // mkdtemp writes the real name over the X's in place, so templ is the finished path from
        // here on.
        if (!mkdtemp(templ.data()))
            std::abort();
        // atexit takes a plain function, so the lambda cannot capture the path; it reads it from
        // static storage. A char array has no destructor that could run before the handler.
        static char removeCommand[4096];
        std::snprintf(removeCommand, sizeof removeCommand, "rm -rf '%s'", templ.c_str());
        std::atexit([] { std::system(removeCommand); });
        return templ;
    }();
    return dir;
}

void BM_WriteAtomic_1MB(benchmark::State& state) {
    const std::string doc = benchDir() + "/atomic.md";
    const std::string bytes = repeatTo(kEnglish, 1 << 20);
    // Puts the document there before timing starts, so the timed save meets an existing file.
    FS::writeAtomic(doc, bytes);
    for (auto _ : state) {
        // write() returns an error or nothing, so a value here means the save failed.
        if (DocIO::write(bytes, doc)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}

void BM_WriteInPlace_1MB(benchmark::State& state) {
    const std::string doc = benchDir() + "/linked.md";
    const std::string bytes = repeatTo(kEnglish, 1 << 20);
    // This setup runs again for each repetition, when the second name is left from the one before.
    // link() fails on an existing name, so it is removed first and then made anew for the current
    // file.
    FS::writeAtomic(doc, bytes);
    ::unlink((benchDir() + "/linked-2.md").c_str());
    ::link(doc.c_str(), (benchDir() + "/linked-2.md").c_str());  // two links: written in place
    for (auto _ : state) {
        if (DocIO::write(bytes, doc)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}

void BM_PathsKey_6Components(benchmark::State& state) {
    const std::string dir = benchDir() + "/one/two/three/four";
    // The folders must exist before the document can be written into them.
    FS::makeDirs(dir);
    const std::string doc = dir + "/Notes.md";
    FS::writeAtomic(doc, "x");
    // benchDir() is itself a few components deep; the path has at least six.
    for (auto _ : state)
        benchmark::DoNotOptimize(Paths::key(doc));
}

}  // namespace

BENCHMARK(BM_DecodeUTF8_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF8_CRLF_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGB18030_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBig5_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShiftJIS_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUTF8_10MB_LF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUTF8_10MB_CRLF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBackChinese_1MB)->Unit(benchmark::kMillisecond);
// One save per repetition, so the median is the median save latency.
BENCHMARK(BM_WriteAtomic_1MB)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true);
// The same scheme as above: 30 single saves, with the link set up again outside the timing before
// each.
BENCHMARK(BM_WriteInPlace_1MB)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true);
BENCHMARK(BM_PathsKey_6Components)->Unit(benchmark::kMicrosecond);
