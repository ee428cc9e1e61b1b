/*
 * Checks where the page is loaded from: the app scheme when the bundle has entries, otherwise a
 * folder on disk, where installed resources win over the source tree.
 */
#include "window/page_source.h"

#include "window/app_scheme.h"
#include "window/asset_bundle.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(PageSource, DiskFolderPrefersInstalledResources) {
    testsupport::TempDir dir;
    const std::string exeDir = dir / "src/build/release/app";
    std::filesystem::create_directories(exeDir);

    // Nothing installed: the page folder of the source tree the build lives in.
    EXPECT_EQ(PageLoad::diskFolder(dir / "share/noravi", exeDir), dir / "src/page/dist");
    EXPECT_EQ(PageLoad::diskFolder("", exeDir), dir / "src/page/dist");

    // Only this file changes between the two identical calls, so its presence alone switches the
    // answer.
    ASSERT_TRUE(testsupport::writeFile(dir / "share/noravi/web/index.html", "<p>"));
    EXPECT_EQ(PageLoad::diskFolder(dir / "share/noravi", exeDir), dir / "share/noravi/web");
}

TEST(PageSource, PackedPageComesFromTheScheme) {
    const PageSource s = PageLoad::source();
    if (AssetBundle::hasAnyEntry()) {
        EXPECT_EQ(s.url, kPageURL);
        EXPECT_TRUE(s.folder.empty());
    } else {
        // Searching backwards from position 0 can match only at the start.
        EXPECT_EQ(s.url.rfind("file:///", 0), 0u);
        EXPECT_NE(s.url.find("/page/dist/index.html"), std::string::npos);
    }
}
