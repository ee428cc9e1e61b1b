// The release tool (scripts/sign-update) makes what the updater accepts: the
// archive, its digest and the signature in the feed entry it prints.
#include "update/bundle.h"
#include "update/prepare.h"

#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"
#include "update/feed.h"
#include "update/verify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ReleaseToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* src = std::getenv("NORAVI_SOURCE_DIR");
        ASSERT_TRUE(src) << "run through ctest";
        tool = std::string(src) + "/scripts/sign-update";
        ASSERT_TRUE(key.valid() && key.writePrivatePem(dir / "release.pem"));
        keyId = *update::keyIdOf(key.publicKeyBase64());
        ASSERT_TRUE(testsupport::writeFile(bundle + "/bin/noravi", "#!/bin/sh\necho 1.2.0\n"));
        fs::permissions(bundle + "/bin/noravi", fs::perms(0755));
        ASSERT_TRUE(testsupport::writeFile(bundle + "/lib/libnoravi.so.1", "code"));
        fs::create_symlink("libnoravi.so.1", bundle + "/lib/libnoravi.so");
        ASSERT_TRUE(testsupport::writeFile(running + "/bin/noravi", "old"));
        ASSERT_TRUE(testsupport::writeFileList(running));
    }

    void writeManifest(const std::string& id) {
        ASSERT_TRUE(testsupport::writeFile(bundle + "/share/noravi/bundle.json",
                                           update::manifestText({"noravi", "1.2.0", 7, id})));
        ASSERT_TRUE(testsupport::writeFileList(bundle));
    }

    bool sign(std::string& entry, const std::string& notesEn = "Faster.", const std::string& notesZh = "") {
        std::vector<std::string> argv = {tool,       "--bundle", bundle,     "--key",    dir / "release.pem",
                                         "--url",    "https://example.org/noravi-1.2.0.zip", "--page",
                                         "https://example.org/1.2.0", "--out", archive, "--notes-en", notesEn};
        if (!notesZh.empty())
            argv.insert(argv.end(), {"--notes-zh", notesZh});
        return testsupport::runCommand(argv, &entry);
    }

    testsupport::TempDir dir;
    testsupport::SigningKey key;
    std::string keyId, tool;
    const std::string bundle = dir / "install";
    const std::string running = dir / "opt/noravi";
    const std::string archive = dir / "noravi-1.2.0.zip";
};

TEST_F(ReleaseToolTest, ItsArchiveAndFeedEntryPassTheUpdatersChecks) {
    writeManifest(keyId);
    std::string entry;
    ASSERT_TRUE(sign(entry)) << entry;
    const auto release = update::decodeRelease(entry);
    ASSERT_TRUE(release) << entry;
    EXPECT_EQ(release->version, "1.2.0");
    EXPECT_EQ(release->build, 7);
    EXPECT_EQ(release->url, "https://example.org/1.2.0");
    EXPECT_EQ(release->zipUrl, "https://example.org/noravi-1.2.0.zip");
    EXPECT_EQ(release->notesEn, "Faster.");
    EXPECT_EQ(update::verifyArchive(archive, *release, key.publicKeyBase64()), update::ArchiveCheck::ok);
    // For copies of noravi made before the release statement, "zip_sig"
    // signs version, build and digest as they check them.
    const auto json = nlohmann::json::parse(entry);
    EXPECT_TRUE(update::verifySignature("noravi update\nversion 1.2.0\nbuild 7\nsha256 " + *release->zipSha256 + "\n",
                                        json.value("zip_sig", ""), key.publicKeyBase64()));

    const std::string work = dir / "work";
    fs::create_directories(work);
    const auto result = update::prepare({archive, work, *release, key.publicKeyBase64(), running, 77, {}});
    ASSERT_TRUE(result.staged) << result.message;
    EXPECT_EQ(testsupport::fileOrMissing(result.staged->staged / "bin/noravi"), "#!/bin/sh\necho 1.2.0\n");
    EXPECT_EQ(fs::read_symlink(result.staged->staged / "lib/libnoravi.so"), "libnoravi.so.1");
}

// The tool and the program each write the statement; they must agree on
// every byte of notes that JSON writes escaped or that take more than a byte.
TEST_F(ReleaseToolTest, SignsNotesAsTheFeedCarriesThem) {
    writeManifest(keyId);
    const std::string notesEn = "Line one\nLine \"two\" \\ tab\there\r\n\u00e9 \U0001F600 end\n\n";
    const std::string notesZh = "更快。\n更小。\u2028";
    std::string entry;
    ASSERT_TRUE(sign(entry, notesEn, notesZh)) << entry;
    const auto release = update::decodeRelease(entry);
    ASSERT_TRUE(release) << entry;
    EXPECT_EQ(release->notesEn, notesEn);
    EXPECT_EQ(release->notesZh, notesZh);
    EXPECT_TRUE(update::isSignedBy(*release, key.publicKeyBase64())) << update::releaseStatement(*release);
}

TEST_F(ReleaseToolTest, RefusesWhatTheUpdaterWouldRefuse) {
    testsupport::SigningKey other;
    // A key other than the one the bundle names.
    writeManifest(*update::keyIdOf(other.publicKeyBase64()));
    std::string entry;
    EXPECT_FALSE(sign(entry));
    EXPECT_TRUE(entry.empty());
    EXPECT_FALSE(fs::exists(archive));
    // A folder without its list of files: once installed, it could not be
    // updated in its turn.
    writeManifest(keyId);
    fs::remove(bundle + "/share/noravi/files");
    EXPECT_FALSE(sign(entry));
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace
