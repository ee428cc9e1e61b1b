// The grants the shell makes on its own for what it opens as a document.
#include "app/shell.h"
#include "store/paths.h"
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
    // A folder whose name looks like a document's, with a picture beside it.
    std::string folderLikeADocument(const std::string& dir) {
        const std::string folder = dir + "/box.md";
        EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        EXPECT_TRUE(writeFile(dir + "/pic.png", "picture"));
        return folder;
    }
    json readImage(const std::string& p) { return askPage(*a, json({{"cmd", "readImage"}, {"path", p}}).dump()); }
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

}  // namespace
