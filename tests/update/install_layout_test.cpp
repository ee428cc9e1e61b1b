// What `cmake --install` lays out, checked on a real install of this build:
// the folder lists what it holds, so that only a folder that is noravi's
// alone is ever replaced, and what the desktop reads about the program.
#include "update/bundle.h"
#include "update/placement.h"

#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class InstallLayout : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("NORAVI_BINARY_DIR");
        const char* src = std::getenv("NORAVI_SOURCE_DIR");
        ASSERT_TRUE(bin && src) << "run through ctest";
        build = bin;
        source = src;
    }

    void install(const std::string& prefix) {
        std::string output;
        ASSERT_TRUE(testsupport::runCommand({"cmake", "--install", build, "--prefix", prefix}, &output)) << output;
    }

    update::Placement placementOf(const std::string& prefix) {
        return update::placementOf(update::Bundle::locate(prefix + "/bin/noravi"),
                                   [](const fs::path&) { return true; });
    }

    std::string build, source;
    TempDir dir;
};

TEST_F(InstallLayout, AFolderOfItsOwnListsAllItHolds) {
    const std::string prefix = dir / "opt/noravi";
    install(prefix);
    std::string list;
    ASSERT_TRUE(testsupport::readFile(prefix + "/share/noravi/files", list));
    for (const char* path : {"bin/noravi", "libexec/noravi/swap", "share/noravi/bundle.json", "share/noravi/files",
                             "share/applications/page.noravi.Noravi.desktop",
                             "share/metainfo/page.noravi.Noravi.metainfo.xml"})
        EXPECT_NE(list.find(std::string(path) + "\n"), std::string::npos) << path << " is not listed:\n" << list;
    EXPECT_TRUE(update::holdsOnlyItsOwn(prefix));
    const auto placement = placementOf(prefix);
    EXPECT_TRUE(placement.bundle && placement.ownFolder);

    // Installed again over itself, it is still noravi's alone.
    install(prefix);
    EXPECT_TRUE(update::holdsOnlyItsOwn(prefix));

    // The swap tool the install script needs runs.
    EXPECT_FALSE(testsupport::runCommand({prefix + "/libexec/noravi/swap"})) << "it wants its three folders";
    ASSERT_TRUE(testsupport::writeFile(dir / "a/v", "a"));
    ASSERT_TRUE(testsupport::writeFile(dir / "b/v", "b"));
    ASSERT_TRUE(testsupport::writeFileList(dir / "b"));
    EXPECT_TRUE(testsupport::runCommand({prefix + "/libexec/noravi/swap", dir / "a", dir / "b", dir / "c"}));
    EXPECT_EQ(testsupport::fileOrMissing(dir / "b/v"), "a");
}

// Installed into a prefix other programs and the user share (~/.local,
// /opt): the folder is no program folder of noravi's own, so it is never
// replaced, and a copy on removable media that lies in one is never copied.
TEST_F(InstallLayout, APrefixSharedWithOthersIsNotNoravisOwn) {
    const std::string prefix = dir / "home/.local";
    ASSERT_TRUE(testsupport::writeFile(prefix + "/share/Trash/files/draft.md", "# draft"));
    ASSERT_TRUE(testsupport::writeFile(prefix + "/bin/other", "#!/bin/sh\n"));
    install(prefix);
    ASSERT_TRUE(update::Bundle::locate(prefix + "/bin/noravi"));
    EXPECT_FALSE(update::holdsOnlyItsOwn(prefix));
    const auto placement = placementOf(prefix);
    EXPECT_TRUE(placement.bundle);
    EXPECT_FALSE(placement.ownFolder);
    update::Release release;
    release.zipUrl = "https://example.org/noravi.zip";
    release.zipSha256 = std::string(64, 'a');
    EXPECT_FALSE(update::installPlan(release, placement)) << "download only";

    // A folder of its own that gains a file of someone else's.
    const std::string own = dir / "opt/noravi";
    install(own);
    ASSERT_TRUE(testsupport::writeFile(own + "/share/notes.md", "mine"));
    EXPECT_FALSE(placementOf(own).ownFolder);
}

TEST_F(InstallLayout, TheAppStreamMetadataIsTheReleasesOwn) {
    const std::string prefix = dir / "opt/noravi";
    install(prefix);
    std::string installed, written;
    ASSERT_TRUE(testsupport::readFile(prefix + "/share/metainfo/page.noravi.Noravi.metainfo.xml", installed));
    ASSERT_TRUE(testsupport::readFile(source + "/data/page.noravi.Noravi.metainfo.xml", written));
    // The release's date is the day it was made, not the day of the build.
    EXPECT_EQ(installed, written);
    const auto manifest = update::readManifest(prefix);
    ASSERT_TRUE(manifest);
    EXPECT_NE(installed.find("<release version=\"" + manifest->version + "\" date=\""), std::string::npos);
    // All four exports.
    const auto description = installed.substr(0, installed.find("<p xml:lang"));
    for (const char* kind : {"PDF", "Word", "HTML", "PNG"})
        EXPECT_NE(description.find(kind), std::string::npos) << kind;
}

}  // namespace
