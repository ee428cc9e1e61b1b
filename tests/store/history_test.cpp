// History with the default settings (no OQ_HISTORY_* in the environment).
#include "store/history.h"

#include "platform/dispatch.h"
#include "store/docio.h"
#include "store/paths.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <ostream>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

double nowSeconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

std::vector<int64_t> ids(const std::string& doc) { return FS::snapshotIDs(FS::historyDir(doc)); }

// How many snapshots the document has, with the newest id and the oldest
// (0 and 0 when it has none).
struct IdRange {
    size_t count = 0;
    int64_t newest = 0;
    int64_t oldest = 0;
    bool operator==(const IdRange&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const IdRange& r) {
        return os << r.count << " snapshots, " << r.newest << " to " << r.oldest;
    }
};

IdRange idRange(const std::string& doc) {
    std::vector<int64_t> all = ids(doc);
    return all.empty() ? IdRange{} : IdRange{all.size(), all.front(), all.back()};
}

std::string snapshot(const std::string& doc, int64_t id) {
    std::string out;
    return readFile(FS::historyDir(doc) + "/" + std::to_string(id) + ".md", out) ? out : "<missing>";
}

// Gives the document's history the snapshots 1 to n.
void fillHistory(const std::string& doc, int n) {
    const std::string dir = FS::historyDir(doc);
    fs::create_directories(dir);
    for (int i = 1; i <= n; ++i)
        ASSERT_TRUE(writeFile(dir + "/" + std::to_string(i) + ".md", "s" + std::to_string(i)));
}

// FS::writeSnapshot with files limited to 4 KiB, as on a full disk.
bool snapshotOnAFullDisk(const std::string& doc, const std::string& bytes, double date) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    struct rlimit small = old;
    small.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return false;
    const bool stored = FS::writeSnapshot(doc, bytes, true, date);
    setrlimit(RLIMIT_FSIZE, &old);
    return stored;
}

TEST(HistorySettings, ParseThrottle) {
    struct Case {
        const char* value;
        double want;
    } cases[] = {
        {nullptr, 300}, {"", 300},    {"2.5", 2.5},   {"+2.5", 2.5}, {"-1", -1},  {"0", 0},
        {"1e1", 10},    {" 60", 300}, {"60 ", 300},   {"60s", 300},  {"+-1", 300}, {"abc", 300},
        {".5", 0.5},    {"1,5", 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::parseHistoryThrottle(c.value), c.want) << (c.value ? c.value : "(unset)");
}

TEST(HistorySettings, ParseCap) {
    struct Case {
        const char* value;
        int64_t want;
    } cases[] = {
        {nullptr, 7},
        {"", 7},
        {"1", 1},
        {"+12", 12},
        {"-5", -5},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 7},
        {"1e3", 7},
        {" 1", 7},
        {"1 ", 7},
        {"+", 7},
        {"+-1", 7},
        {"12abc", 7},
        {"1.0", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::parseHistoryCap(c.value, 7), c.want) << (c.value ? c.value : "(unset)");
}

TEST(HistorySettings, DefaultsFromAnEmptyEnvironment) {
    EXPECT_EQ(FS::historyRoot(), FS::supportDir() + "/history");
    EXPECT_EQ(FS::historyThrottle(), 300);
    EXPECT_EQ(FS::historyDocCap(), 209715200);
    EXPECT_EQ(FS::historyTotalCap(), 2147483648);
    EXPECT_FALSE(FS::historyTotalCapSet());
}

TEST(History, SnapshotIDsReadOnlyNumberedFiles) {
    TempDir dir;
    for (const char* name : {"12.md", "notes.md", "12.MD", "7.md", "path.txt", ".md", "-3.md", "+5.md",
                             "99999999999999999999.md", "1.5.md", ".9.md.tmp"})
        ASSERT_TRUE(writeFile(dir / name, "x"));
    EXPECT_EQ(FS::snapshotIDs(dir.path()), (std::vector<int64_t>{12, 7, 5, -3}));
    EXPECT_TRUE(FS::snapshotIDs(dir / "missing").empty());
}

TEST(History, ThrottleIdentityAndIds) {
    TempDir w;
    const std::string doc = w / "a.md";
    const double t0 = 1700000000.0;

    FS::writeSnapshot(doc, "one", false, t0);
    FS::writeSnapshot(doc, "two", false, t0 + 10);  // throttled
    EXPECT_EQ(ids(doc), (std::vector<int64_t>{1700000000000}));
    FS::writeSnapshot(doc, "two", true, t0 + 20);  // forced
    EXPECT_EQ(ids(doc), (std::vector<int64_t>{1700000020000, 1700000000000}));
    // A forced snapshot equal to the newest is not written.
    FS::writeSnapshot(doc, "two", true, t0 + 30);
    EXPECT_EQ(ids(doc).size(), 2u);
    // Exactly the throttle after the newest passes.
    FS::writeSnapshot(doc, "three", false, t0 + 20 + 300);
    EXPECT_EQ(ids(doc).front(), 1700000320000);
    EXPECT_EQ(snapshot(doc, 1700000320000), "three");

    std::string path;
    ASSERT_TRUE(readFile(FS::historyDir(doc) + "/path.txt", path));
    EXPECT_EQ(path, doc);
    EXPECT_EQ(FS::historyDir(doc), FS::historyRoot() + "/" + FS::docKey(Paths::key(doc)));
}

TEST(History, IdsStrictlyIncreaseWhenTheClockStallsOrGoesBack) {
    TempDir w;
    const std::string doc = w / "a.md";
    const double t = 1700000000.0;
    FS::writeSnapshot(doc, "1", true, t);
    FS::writeSnapshot(doc, "2", true, t);
    FS::writeSnapshot(doc, "3", true, t);
    EXPECT_EQ(ids(doc), (std::vector<int64_t>{1700000000002, 1700000000001, 1700000000000}));

    FS::writeSnapshot(doc, "4", true, t - 3600);
    EXPECT_EQ(ids(doc).front(), 1700000000003);
    // Not forced: skipped until the clock passes newest + throttle.
    FS::writeSnapshot(doc, "5", false, t - 3000);
    FS::writeSnapshot(doc, "5", false, t + 299);
    EXPECT_EQ(ids(doc).front(), 1700000000003);
    FS::writeSnapshot(doc, "5", false, t + 301);
    EXPECT_EQ(ids(doc).front(), 1700000301000);
}

TEST(History, FirstSnapshotOfAnEmptyHistory) {
    TempDir w;
    const std::string doc = w / "a.md";
    fs::create_directories(FS::historyDir(doc));
    ASSERT_TRUE(writeFile(FS::historyDir(doc) + "/path.txt", "elsewhere"));
    FS::writeSnapshot(doc, "x", false, 0);
    EXPECT_EQ(ids(doc), std::vector<int64_t>{1});
    // path.txt keeps the path the history was first written for.
    std::string path;
    ASSERT_TRUE(readFile(FS::historyDir(doc) + "/path.txt", path));
    EXPECT_EQ(path, "elsewhere");

    const std::string doc2 = w / "b.md";
    double before = nowSeconds();
    DocIO::snapshotThrottled(doc2, "y");
    ASSERT_EQ(ids(doc2).size(), 1u);
    EXPECT_GE(ids(doc2)[0], int64_t(before * 1000));
    EXPECT_LE(ids(doc2)[0], int64_t(nowSeconds() * 1000));
}

TEST(History, DocumentKeepsItsHundredNewest) {
    TempDir w;
    const std::string doc = w / "a.md";
    fillHistory(doc, 150);
    FS::writeSnapshot(doc, "new", true, 0);  // id 151
    EXPECT_EQ(idRange(doc), (IdRange{100, 151, 52}));
}

TEST(History, DocumentPruneByBytes) {
    TempDir dir;
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(writeFile(dir / (std::to_string(i) + ".md"), std::string(10, 'x')));
    // 6,5,4 are protected; 3 brings the sum to 40 > 35; all older go too.
    FS::pruneDocHistory(dir.path(), 35);
    EXPECT_EQ(FS::snapshotIDs(dir.path()), (std::vector<int64_t>{6, 5, 4}));
    FS::pruneDocHistory(dir.path(), -1);
    EXPECT_EQ(FS::snapshotIDs(dir.path()), (std::vector<int64_t>{6, 5, 4}));
}

TEST(History, TotalPruneOldestFirstAcrossDocuments) {
    TempDir root;
    auto put = [&](const std::string& doc, int64_t id, size_t size) {
        ASSERT_TRUE(writeFile(root / (doc + "/" + std::to_string(id) + ".md"), std::string(size, 'x')));
    };
    for (int64_t id : {10, 20, 30, 40, 50})
        put("a", id, 100);
    for (int64_t id : {15, 25, 35, 45})
        put("b", id, 100);
    put(".graves/g/h0", 1, 100000);
    put(".hidden", 1, 100000);

    // 900 bytes in all; candidates (beyond each document's 3 newest) are
    // a:10, a:20, b:15, oldest first: 10, 15, 20.
    auto [before, after] = FS::pruneTotalHistory(root.path(), 750);
    EXPECT_EQ(before, 900);
    EXPECT_EQ(after, 700);
    EXPECT_EQ(FS::snapshotIDs(root / "a"), (std::vector<int64_t>{50, 40, 30, 20}));
    EXPECT_EQ(FS::snapshotIDs(root / "b"), (std::vector<int64_t>{45, 35, 25}));
    EXPECT_TRUE(fs::exists(root / ".graves/g/h0/1.md"));

    // Never one of the 3 newest, whatever the cap.
    auto [b2, a2] = FS::pruneTotalHistory(root.path(), 0);
    EXPECT_EQ(b2, 700);
    EXPECT_EQ(a2, 600);
    EXPECT_EQ(FS::snapshotIDs(root / "a").size(), 3u);
    // Under the cap: nothing happens.
    EXPECT_EQ(FS::pruneTotalHistory(root.path(), 10000), std::make_pair(int64_t(600), int64_t(600)));
}

TEST(History, OlderFolderMovesToItsPathKeyName) {
    TempDir w;
    // A raw path text whose key differs from it: a ".." part.
    ASSERT_TRUE(writeFile(w / "d/a.md", "x"));
    const std::string raw = w / "d/../d/a.md";
    const std::string old = FS::historyRoot() + "/" + FS::docKey(raw);
    ASSERT_TRUE(writeFile(old + "/5.md", "five"));
    const std::string dir = FS::historyDir(raw);
    EXPECT_EQ(dir, FS::historyRoot() + "/" + FS::docKey(Paths::key(raw)));
    EXPECT_TRUE(fs::exists(dir + "/5.md"));
    EXPECT_FALSE(fs::exists(old));

    // Both present: the current one is used, the older one left alone.
    ASSERT_TRUE(writeFile(old + "/6.md", "six"));
    EXPECT_EQ(FS::historyDir(raw), dir);
    EXPECT_TRUE(fs::exists(old + "/6.md"));
    EXPECT_EQ(FS::snapshotIDs(dir), std::vector<int64_t>{5});
}

TEST(History, ListAndRead) {
    TempDir w;
    const std::string doc = w / "a.md";
    FS::writeSnapshot(doc, "first\r\nline", true, 1);
    FS::writeSnapshot(doc, std::string("\xff\xfeh\0i\0", 6), true, 2);
    std::vector<FS::SnapshotInfo> list = FS::historyList(doc);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].toJSON(), nlohmann::json::parse(R"({"id":2000,"size":6})"));
    EXPECT_EQ(list[1].id, 1000);
    EXPECT_EQ(FS::historyRead(doc, 1000), "first\nline");
    EXPECT_EQ(FS::historyRead(doc, 2000), "hi");
    EXPECT_EQ(FS::historyRead(doc, 12345), "");
    EXPECT_EQ(FS::snapshotInfo(doc, 12345).size, 0);
    EXPECT_TRUE(FS::historyList(w / "none.md").empty());
}

TEST(History, MoveHistory) {
    TempDir w;
    const std::string a = w / "a.md", b = w / "b.md", c = w / "c.md";
    FS::writeSnapshot(a, "A", true, 1);
    FS::moveHistory(a, b);
    EXPECT_TRUE(ids(a).empty());
    EXPECT_EQ(snapshot(b, 1000), "A");
    std::string path;
    ASSERT_TRUE(readFile(FS::historyDir(b) + "/path.txt", path));
    EXPECT_EQ(path, b);

    // Onto a path that has a history: both stay where they are.
    FS::writeSnapshot(c, "C", true, 1);
    FS::moveHistory(b, c);
    EXPECT_EQ(snapshot(b, 1000), "A");
    EXPECT_EQ(snapshot(c, 1000), "C");
}

TEST(History, MovingAFolderCarriesItsDocumentsHistories) {
    TempDir w;
    ASSERT_TRUE(writeFile(w / "notes/a.md", "a"));
    ASSERT_TRUE(writeFile(w / "notes/deep/b.md", "b"));
    FS::writeSnapshot(w / "notes/a.md", "A", true, 1);
    FS::writeSnapshot(w / "notes/deep/b.md", "B", true, 2);
    ASSERT_EQ(std::rename((w / "notes").c_str(), (w / "essays").c_str()), 0);
    FS::moveHistory(w / "notes", w / "essays");
    EXPECT_EQ(snapshot(w / "essays/a.md", 1000), "A");
    EXPECT_EQ(snapshot(w / "essays/deep/b.md", 2000), "B");
    EXPECT_TRUE(ids(w / "notes/a.md").empty());
    std::string path;
    ASSERT_TRUE(readFile(FS::historyDir(w / "essays/deep/b.md") + "/path.txt", path));
    EXPECT_EQ(path, w / "essays/deep/b.md");
}

TEST(History, Baseline) {
    TempDir w;
    const std::string empty = w / "empty.md", full = w / "full.md";
    ASSERT_TRUE(writeFile(empty, ""));
    ASSERT_TRUE(writeFile(full, "body"));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), times, 0), 0);

    DocIO::ensureHistoryBaseline(empty);
    DocIO::ensureHistoryBaseline(w / "missing.md");
    EXPECT_TRUE(ids(empty).empty());
    EXPECT_FALSE(fs::exists(FS::historyDir(w / "missing.md")));

    DocIO::ensureHistoryBaseline(full);
    EXPECT_EQ(ids(full), std::vector<int64_t>{1600000000250});
    EXPECT_EQ(snapshot(full, 1600000000250), "body");
    // A history exists now: nothing more.
    ASSERT_TRUE(writeFile(full, "changed"));
    DocIO::ensureHistoryBaseline(full);
    EXPECT_EQ(ids(full).size(), 1u);
}

// Snapshots of a document larger than the blocks it is copied and compared
// in, given as bytes or read from the file itself: the copy is whole, and a
// text that differs only in its last byte, or only in its length, is no copy
// of the newest snapshot.
TEST(History, LargeDocumentsAreCopiedAndComparedWhole) {
    TempDir w;
    const std::string doc = w / "large.md";
    std::string body(3 * (1 << 20) + 12345, 'x');
    for (size_t i = 0; i < body.size(); i += 4099)
        body[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(writeFile(doc, body));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, doc.c_str(), times, 0), 0);
    DocIO::ensureHistoryBaseline(doc);
    ASSERT_EQ(ids(doc), std::vector<int64_t>{1600000000000});
    EXPECT_TRUE(snapshot(doc, 1600000000000) == body);

    struct Case {
        const char* what;
        std::string text;
        bool written;
    };
    std::string lastByte = body;
    lastByte.back() = 'y';
    const Case cases[] = {
        {"the same bytes", body, false},
        {"the last byte changed", lastByte, true},
        {"one byte longer", body + "z", true},
        {"one byte shorter", body.substr(0, body.size() - 1), true},
    };
    double date = 1700000000;
    std::string newest = body;
    for (const bool fromFile : {false, true}) {
        const auto store = [&](const std::string& text) {
            if (!fromFile)
                return FS::writeSnapshot(doc, text, true, date += 10);
            return writeFile(doc, text) && DocIO::snapshotFile(doc, date += 10, UINT64_MAX, true);
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(fromFile ? "from the file" : "from bytes");
            const size_t before = ids(doc).size();
            EXPECT_TRUE(store(c.text)) << c.what;
            EXPECT_EQ(ids(doc).size(), before + (c.written ? 1 : 0)) << c.what;
            if (c.written)
                newest = c.text;
            EXPECT_TRUE(snapshot(doc, ids(doc).front()) == newest) << c.what;
            // Back to the original text for the next case.
            if (c.written) {
                store(body);
                newest = body;
            }
        }
    }
}

// What a snapshot of the file itself leaves alone: a file it cannot read,
// one past the size it was given, and an empty one unless asked for.
TEST(History, SnapshotOfTheFileSkipsWhatItMayNotKeep) {
    TempDir w;
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nothing: no file
        std::uint64_t maxBytes;
        bool emptyToo;
        bool stored;
    };
    const Case cases[] = {
        {"no file", std::nullopt, UINT64_MAX, true, false},
        {"larger than allowed", "12345", 4, true, false},
        {"as large as allowed", "1234", 4, true, true},
        {"empty, not wanted", "", UINT64_MAX, false, false},
        {"empty, wanted", "", UINT64_MAX, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = w / ("doc" + std::to_string(++n) + ".md");
        if (c.content)
            ASSERT_TRUE(writeFile(doc, *c.content));
        EXPECT_EQ(DocIO::snapshotFile(doc, 1700000000, c.maxBytes, c.emptyToo), c.stored);
        ASSERT_EQ(ids(doc).size(), c.stored ? 1u : 0u);
        if (c.stored)
            EXPECT_EQ(snapshot(doc, ids(doc).front()), *c.content);
    }
}

// Writers on several threads go through the history queue, so snapshots
// taken in the same millisecond never race for one id.
TEST(History, QueuedWritersGetDistinctIds) {
    TempDir w;
    const std::string doc = w / "a.md";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string body = std::to_string(t) + "/" + std::to_string(i);
                FS::historyQueue().async([doc, body] { FS::writeSnapshot(doc, body, true, 5); });
            }
        });
    for (auto& t : threads)
        t.join();
    FS::historyQueue().sync([] {});
    EXPECT_EQ(idRange(doc), (IdRange{40, 5039, 5000}));
}

// A snapshot cut short by a full disk must not become the newest snapshot:
// the identity check would compare against it and the prune would keep it.
TEST(History, FailedWriteLeavesNoTruncatedSnapshot) {
    TempDir w;
    const std::string doc = w / "a.md";
    FS::writeSnapshot(doc, "small", true, 1);

    EXPECT_FALSE(snapshotOnAFullDisk(doc, std::string(100000, 'x'), 2));

    EXPECT_EQ(ids(doc), std::vector<int64_t>{1000});
    size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(FS::historyDir(doc)))
        ++files;
    EXPECT_EQ(files, 2u);  // path.txt and 1000.md, no temporary left

    // The same bytes are written later, not skipped as "unchanged".
    FS::writeSnapshot(doc, std::string(100000, 'x'), true, 3);
    EXPECT_EQ(ids(doc).front(), 3000);
    EXPECT_EQ(snapshot(doc, 3000).size(), 100000u);
}

// A full disk is when the prunes matter most: a snapshot that cannot be
// stored still prunes the document's history.
TEST(History, FailedWriteStillPrunes) {
    TempDir w;
    const std::string doc = w / "a.md";
    fillHistory(doc, 150);
    EXPECT_FALSE(snapshotOnAFullDisk(doc, std::string(100000, 'x'), 0));
    EXPECT_EQ(idRange(doc), (IdRange{100, 150, 51}));
}

}  // namespace
