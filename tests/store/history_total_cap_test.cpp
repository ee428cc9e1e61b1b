// History with a small total cap: with OQ_HISTORY_TOTAL_CAP set, every
// snapshot runs the total prune. The other two settings here are unparsable
// and fall back to their defaults.
#include "store/history.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::TempDir;

const bool kEnvironment = [] {
    setenv("OQ_HISTORY_TOTAL_CAP", "250", 1);
    setenv("OQ_HISTORY_THROTTLE", " 60", 1);
    setenv("OQ_HISTORY_DOC_CAP", "12abc", 1);
    return true;
}();

std::vector<int64_t> ids(const std::string& doc) { return FS::snapshotIDs(FS::historyDir(doc)); }

TEST(HistoryTotalCap, Settings) {
    EXPECT_TRUE(kEnvironment);
    EXPECT_EQ(FS::historyTotalCap(), 250);
    EXPECT_EQ(FS::historyThrottle(), 300);
    EXPECT_EQ(FS::historyDocCap(), 209715200);
}

TEST(HistoryTotalCap, EverySnapshotPrunesTheTotal) {
    TempDir w;
    const std::string a = w / "a.md", b = w / "b.md";
    auto body = [](char c) { return std::string(100, c); };
    for (int i = 1; i <= 4; ++i)
        FS::writeSnapshot(a, body(char('a' + i)), true, i);
    // The 4th snapshot of a brought the total to 400: its oldest went.
    EXPECT_EQ(ids(a), (std::vector<int64_t>{4000, 3000, 2000}));
    for (int i = 1; i <= 4; ++i)
        FS::writeSnapshot(b, body(char('k' + i)), true, 10 + i);
    EXPECT_EQ(ids(b), (std::vector<int64_t>{14000, 13000, 12000}));
    EXPECT_EQ(ids(a).size(), 3u);
}

}  // namespace
