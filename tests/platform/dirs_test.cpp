#include "platform/dirs.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>

namespace {

TEST(Dirs, MacFoldersMapToTheXdgOnes) {
    // The test runner gives every program a home and XDG folders of its own.
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(platform::dirs::home(), home);
    EXPECT_EQ(platform::dirs::dataHome(), std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(platform::dirs::configHome(), std::getenv("XDG_CONFIG_HOME"));
    EXPECT_EQ(platform::dirs::cloudDrive(), home + "/Library/Mobile Documents/com~apple~CloudDocs");

    // No documents folder set up: ~/Documents.
    EXPECT_EQ(platform::dirs::documents(), home + "/Documents");

    const std::string userDirs = platform::dirs::configHome() + "/user-dirs.dirs";
    ASSERT_TRUE(testsupport::writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/Schriften\"\n"));
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(platform::dirs::documents(), home + "/Schriften");

    // A documents folder set to the home folder itself is no documents folder.
    ASSERT_TRUE(testsupport::writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"));
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(platform::dirs::documents(), home + "/Documents");
}

}  // namespace
