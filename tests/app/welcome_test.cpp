// The welcome document: its text (byte-exact, both languages), where it is
// written and when Markdown already present keeps it out.
#include "app/welcome.h"

#include "platform/dirs.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the welcome document's bytes against golden copies, the folder names shown to the reader,
// and the conditions under which nothing is written. Expected bytes come from the source tree
// named by NORAVI_SOURCE_DIR; if it is unset the test is marked failed but goes on from the
// current directory. Each test sets OQ_LANG before it calls the code, and the fixture unsets it
// afterwards, so a language never carries over into the next test.
std::string golden(const std::string& name) {
    std::string out;
    const char* src = std::getenv("NORAVI_SOURCE_DIR");
    EXPECT_TRUE(src);
    EXPECT_TRUE(testsupport::readFile(std::string(src ? src : ".") + "/tests/app/golden/" + name, out)) << name;
    return out;
}

class Welcome : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("OQ_LANG"); }
    std::string home = platform::dirs::home();
};

TEST_F(Welcome, EnglishAndChineseDocumentsAreByteExact) {
    const std::string folder = home + "/Documents/noravi";
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);

    ::setenv("OQ_LANG", "en", 1);
    auto en = writeWelcomeDocument(folder);
    ASSERT_TRUE(en);
    EXPECT_EQ(*en, folder + "/Welcome to noravi.md");
    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(*en, bytes));
    EXPECT_EQ(bytes, golden("welcome-en.md"));
    // The English file has to go before the second call, since Markdown in the folder would keep
    // the Chinese one from being written.
    ASSERT_EQ(::unlink(en->c_str()), 0);

    ::setenv("OQ_LANG", "zh", 1);
    auto zh = writeWelcomeDocument(folder);
    ASSERT_TRUE(zh);
    EXPECT_EQ(*zh, folder + "/欢迎使用 noravi.md");
    ASSERT_TRUE(testsupport::readFile(*zh, bytes));
    EXPECT_EQ(bytes, golden("welcome-zh.md"));
}

TEST_F(Welcome, FriendlyPaths) {
    ::setenv("OQ_LANG", "en", 1);
    const std::string cloud = platform::dirs::cloudDrive();
    EXPECT_EQ(friendlyFolderPath(cloud + "/noravi"), "iCloud Drive \u203a noravi");
    EXPECT_EQ(storageNote(cloud + "/noravi"), "To use another folder, choose File \u203a Choose Folder…");
    EXPECT_EQ(friendlyFolderPath(home + "/Documents/noravi"), "Documents \u203a noravi");
    EXPECT_EQ(friendlyFolderPath(home), home);
    // The path ends in Documents but the name shown ends in noravi, so this folder's name is not
    // simply its components joined.
    EXPECT_EQ(friendlyFolderPath(FS::supportDir() + "/Documents"), "this computer\u2019s data folder \u203a noravi");
    EXPECT_EQ(friendlyFolderPath("/mnt/usb/notes"), "/mnt/usb/notes");
    ::setenv("OQ_LANG", "zh", 1);
    EXPECT_EQ(friendlyFolderPath(cloud + "/a/b"), "iCloud 云盘 \u203a a \u203a b");
}

TEST_F(Welcome, ExistingMarkdownKeepsItOut) {
    ::setenv("OQ_LANG", "en", 1);
    struct Case {
        std::vector<std::string> files;
        bool written;
    };
    // The .md ending counts at any depth and in either case, while .markdown does not. Hidden
    // files and whatever lies under hidden folders are passed over. A folder whose own name ends
    // in .md is enough to keep the document out.
    const std::vector<Case> cases = {
        {{}, true},
        {{"notes.markdown"}, true},
        {{"deep/er/NOTES.MD"}, false},
        {{".hidden.md", ".git/x/readme.md", "sub/.cache/a.md"}, true},
        {{"folder.md/inside.txt"}, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, or the document written by one would keep out the next.
        testsupport::TempDir dir;
        for (const auto& f : c.files)
            ASSERT_TRUE(testsupport::writeFile(dir / f, "x"));
        EXPECT_EQ(writeWelcomeDocument(dir.path()).has_value(), c.written) << (c.files.empty() ? "" : c.files[0]);
    }
    // A link to a folder full of Markdown is not followed.
    testsupport::TempDir dir, other;
    ASSERT_TRUE(testsupport::writeFile(other / "a.md", "x"));
    ASSERT_EQ(::symlink(other.path().c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(writeWelcomeDocument(dir.path()));
    // No folder: nothing written.
    EXPECT_FALSE(writeWelcomeDocument(dir / "missing"));
}

}  // namespace
