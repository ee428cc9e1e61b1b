/*
 * Checks where the page is loaded from and how the nonce for its styles is put in. The folder test
 * builds a small install and source tree under a temporary folder, while the scheme test takes the
 * build as it is, with or without packed assets. The nonce test draws fresh values, then stamps a
 * fixed one so that the text can be compared exactly.
 */
#include "web/page_nonce.h"
#include "web/page_source.h"

#include "web/app_scheme.h"
#include "web/asset_bundle.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(PageSource, DiskFolderPrefersInstalledResources) {
    testsupport::TempDir dir;
    const std::string exeDir = dir / "src/build/release/app";
    std::filesystem::create_directories(exeDir);

    // Nothing installed: the page folder of the source tree the build lives in.
    EXPECT_EQ(PageLoad::diskFolder(dir / "share/noravi", exeDir), dir / "src/page/dist");
    // An empty resource path falls back the same way. Nothing creates page/dist here, so the
    // answer does not depend on that folder being there.
    EXPECT_EQ(PageLoad::diskFolder("", exeDir), dir / "src/page/dist");

    // Writing index.html is what turns the answer: the same call gave the source tree's folder
    // above.
    ASSERT_TRUE(testsupport::writeFile(dir / "share/noravi/web/index.html", "<p>"));
    EXPECT_EQ(PageLoad::diskFolder(dir / "share/noravi", exeDir), dir / "share/noravi/web");
}

TEST(PageSource, ThePageAlwaysComesFromTheScheme) {
    // Packed or on disk, the page loads from its own origin, where its
    // modules may import one another.
    const PageSource s = PageLoad::source();
    EXPECT_EQ(s.url, kPageURL);
    if (AssetBundle::hasAnyEntry())
        EXPECT_TRUE(s.folder.empty());
    else
        EXPECT_NE(s.folder.find("page/dist"), std::string::npos) << s.folder;
}

TEST(PageNonce, StampsEveryPlaceholderWithAFreshNonce) {
    const std::string a = PageNonce::fresh();
    const std::string b = PageNonce::fresh();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
    // 24 characters from this set of 64 carry 24 * 6 = 144 bits, or 18 bytes. The set has no "=",
    // so a padded value fails.
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos)
        << a;

    const struct {
        const char* html;
        const char* stamped;
    } cases[] = {
        {"style-src 'nonce-NORAVI-STYLE-NONCE'", "style-src 'nonce-N1'"},
        {"NORAVI-STYLE-NONCE|NORAVI-STYLE-NONCE", "N1|N1"},
        {"<p>no policy</p>", "<p>no policy</p>"},
        {"NORAVI-STYLE-NONC", "NORAVI-STYLE-NONC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageNonce::stamp(c.html, "N1"), c.stamped) << c.html;
}
