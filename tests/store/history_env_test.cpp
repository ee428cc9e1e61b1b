// History settings taken from the environment: this process starts with
// OQ_HISTORY_DIR, a fractional throttle, a doc cap of 1 and an empty total cap.
#include "store/history.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// The settings are read once per process, so they are in place before any
// test runs.
const std::string kRoot = [] {
    std::string root = std::string(std::getenv("HOME")) + "/hist";
    setenv("OQ_HISTORY_DIR", root.c_str(), 1);
    setenv("OQ_HISTORY_THROTTLE", "2.5", 1);
    setenv("OQ_HISTORY_DOC_CAP", "1", 1);
    setenv("OQ_HISTORY_TOTAL_CAP", "", 1);
    return root;
}();

std::vector<int64_t> ids(const std::string& doc) { return FS::snapshotIDs(FS::historyDir(doc)); }

TEST(HistoryEnvironment, SettingsAreTaken) {
    EXPECT_EQ(FS::historyRoot(), kRoot);
    EXPECT_EQ(FS::historyThrottle(), 2.5);
    EXPECT_EQ(FS::historyDocCap(), 1);
    // Empty: the default cap, but its presence removes the spacing.
    EXPECT_EQ(FS::historyTotalCap(), 2147483648);
    EXPECT_TRUE(FS::historyTotalCapSet());
}

TEST(HistoryEnvironment, FractionalThrottle) {
    TempDir w;
    const std::string doc = w / "a.md";
    FS::writeSnapshot(doc, "1", false, 100);
    FS::writeSnapshot(doc, "2", false, 102.4);
    EXPECT_EQ(ids(doc), std::vector<int64_t>{100000});
    FS::writeSnapshot(doc, "2", false, 102.5);
    EXPECT_EQ(ids(doc), (std::vector<int64_t>{102500, 100000}));
    EXPECT_EQ(FS::historyDir(doc).rfind(kRoot + "/", 0), 0u);
}

TEST(HistoryEnvironment, DocCapOfOneKeepsTheThreeNewest) {
    TempDir w;
    const std::string doc = w / "a.md";
    for (int i = 1; i <= 6; ++i)
        FS::writeSnapshot(doc, "text " + std::to_string(i), true, i);
    EXPECT_EQ(ids(doc), (std::vector<int64_t>{6000, 5000, 4000}));
}

}  // namespace
