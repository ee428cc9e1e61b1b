// The grants the shell makes on its own: for what it opens as a document,
// and again at the start from the stored lists, which may have gone stale
// or been edited by hand since they were written.
#include "app/shell.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "tests/support/shell_pages.h"
#include "tests/support/window_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class ShellGrants : public ShellPagesTest {
protected:
    void SetUp() override {
        FS::setRoot(home);
        ASSERT_TRUE(writeFile(doc, "alpha\n"));
        openPages();
    }
    void TearDown() override {
        FS::writeGlobalPins({});
        ShellPagesTest::TearDown();
    }
    // A folder whose name looks like a document's, with a picture beside it.
    std::string folderLikeADocument(const std::string& dir) {
        const std::string folder = dir + "/box.md";
        EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        EXPECT_TRUE(writeFile(dir + "/pic.png", "picture"));
        return folder;
    }
    json readImage(const std::string& p) { return askPage(*a, json({{"cmd", "readImage"}, {"path", p}}).dump()); }
    json read(const std::string& p) { return askPage(*a, json({{"cmd", "read"}, {"path", p}}).dump()); }
};

TEST_F(ShellGrants, AFolderIsNeverOpenedAsADocument) {
    const std::string box = folderLikeADocument(tmp / "o");
    shell.openFileIn(box, nullptr, true, std::nullopt);
    shell.openURLs({tmp / "o/later.md"});
    EXPECT_EQ(shell.wins.size(), 2u);
    EXPECT_FALSE(shell.authorizedPaths.count(Paths::key(box)));
    EXPECT_FALSE(shell.authorizedPaths.count(Paths::key(tmp / "o/later.md")));
    EXPECT_EQ(readImage(tmp / "o/pic.png"), nullptr);
}

TEST_F(ShellGrants, StoredListsAreCheckedBeforeTheyAreGrantedAgain) {
    // Stale or wrong entries: a recent file that is gone (and comes back
    // later), a folder among the recent files, a folder among the pins, and
    // relative paths.
    const std::string later = tmp / "o1/later.md";
    const std::string recentBox = folderLikeADocument(tmp / "o2");
    const std::string pinnedBox = folderLikeADocument(tmp / "o3");
    // And sound ones, which stay granted.
    const std::string recentFile = tmp / "o4/r.md";
    const std::string recentFolder = tmp / "o5";
    ASSERT_TRUE(writeFile(recentFile, "r\n"));
    ASSERT_TRUE(writeFile(recentFolder + "/f.md", "f\n"));
    ud->set("recentFiles", json::array({later, recentBox, "o4/r.md", recentFile}));
    ud->set("recents", json::array({"o5", recentFile, recentFolder}));
    FS::writeGlobalPins({{{"path", pinnedBox}}});

    shell.rebuildAuthorizedPaths();
    ASSERT_TRUE(writeFile(later, "secret\n"));
    EXPECT_EQ(read(later), json({{"error", "Access denied"}}));
    EXPECT_EQ(readImage(tmp / "o2/pic.png"), nullptr);
    EXPECT_EQ(readImage(tmp / "o3/pic.png"), nullptr);
    for (const std::string& p : {later, recentBox, pinnedBox, recentFile})
        EXPECT_FALSE(shell.authorizedDirs.count(Paths::key(p))) << p;

    EXPECT_EQ(read(recentFile)["text"], "r\n");
    EXPECT_EQ(read(recentFolder + "/f.md")["text"], "f\n");
}

}  // namespace
