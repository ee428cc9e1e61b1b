/*
 * Checks how the writing folder and the support folder are picked, using real directories under
 * the paths that platform::dirs reports. Home::resolve works from two stored keys, "folder" and
 * "folderMark": the mark finds a folder that was renamed, and both keys are rewritten when a
 * usable folder is found. With nothing stored it looks for existing folders, while
 * Home::defaultFolder creates one in the cloud, in Documents or in the support folder, in that
 * order. The tests share these directories and the process environment, so each group clears up
 * what it made, and the tests cannot run side by side against one home.
 */
#include "platform/cloud.h"
#include "platform/defaults.h"
#include "platform/dirs.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/home.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using testsupport::TempDir;

namespace {

// Gives "<absent>" both for a missing key and for a value that is not a string, so a failed
// comparison prints something readable.
std::string str(const platform::Defaults& u, const char* key) {
    auto v = u.get(key);
    return v && v->is_string() ? v->get<std::string>() : std::string("<absent>");
}

// Every test starts from a home folder without writing-folder candidates.
class HomeTest : public ::testing::Test {
protected:
    // Removes every place where a candidate folder could be found, since one left behind would
    // change what the next test resolves. Errors go to ec and are ignored because many of these
    // paths do not exist. Clearing the provider keeps a signed-in cloud from reaching later tests.
    void TearDown() override {
        std::error_code ec;
        for (const std::string& dir : {platform::dirs::home() + "/Library", platform::dirs::documents(),
                                       FS::supportDir() + "/Documents"})
            std::filesystem::remove_all(dir, ec);
        platform::cloud::setProviderForTesting(nullptr);
    }
    // GoogleTest builds a new fixture object for each test, so no stored key carries over.
    std::unique_ptr<platform::Defaults> u = platform::makeMemoryDefaults();
};

TEST_F(HomeTest, FollowsRenamedFolderAndRewritesBothKeys) {
    TempDir t;
    ASSERT_TRUE(FS::makeDirs(t / "Notes"));
    u->set("folder", t / "Notes");
    // The mark has to be taken while the folder still has its old name; after the rename it is the
    // only link from the stored keys to the folder.
    u->set("folderMark", *DocIO::bookmarkBase64(t / "Notes"));
    const std::string oldMark = str(*u, "folderMark");
    ASSERT_EQ(rename((t / "Notes").c_str(), (t / "Writing").c_str()), 0);

    Home::State s = Home::resolve(*u);
    EXPECT_EQ(s.path, t / "Writing");
    EXPECT_FALSE(s.missing);
    EXPECT_EQ(str(*u, "folder"), t / "Writing");
    // The mark is renewed along with the path, and the new one must resolve to the new name.
    EXPECT_NE(str(*u, "folderMark"), oldMark);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(str(*u, "folderMark")), t / "Writing");
}

// The mark could lead into .Trash, but resolve does not adopt that location. It reports the stored
// path as missing and leaves the key as it was, so the user's choice is not replaced by a trashed
// folder.
TEST_F(HomeTest, TrashedFolderIsReportedMissing) {
    TempDir t;
    ASSERT_TRUE(FS::makeDirs(t / "Notes"));
    ASSERT_TRUE(FS::makeDirs(t / ".Trash"));
    u->set("folder", t / "Notes");
    u->set("folderMark", *DocIO::bookmarkBase64(t / "Notes"));
    ASSERT_EQ(rename((t / "Notes").c_str(), (t / ".Trash/Notes").c_str()), 0);

    Home::State s = Home::resolve(*u);
    EXPECT_EQ(s.path, t / "Notes");
    EXPECT_TRUE(s.missing);
    EXPECT_EQ(str(*u, "folder"), t / "Notes");
}

TEST_F(HomeTest, StoredPathWithoutOrWithBadMark) {
    TempDir t;
    ASSERT_TRUE(FS::makeDirs(t / "Notes"));
    u->set("folder", t / "Notes");
    // An undecodable mark does no harm while the stored path is still a folder: the path is used
    // and a working mark replaces the bad one.
    u->set("folderMark", "%%% not base64");
    Home::State s = Home::resolve(*u);
    EXPECT_EQ(s.path, t / "Notes");
    EXPECT_FALSE(s.missing);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(str(*u, "folderMark")), t / "Notes");

    // A stored path that is a file, not a folder, is missing; nothing is written.
    ASSERT_TRUE(testsupport::writeFile(t / "file", "x"));
    // A second, empty store, so that the folderMark written above cannot hide a write made here.
    auto v = platform::makeMemoryDefaults();
    v->set("folder", t / "file");
    s = Home::resolve(*v);
    EXPECT_EQ(s.path, t / "file");
    EXPECT_TRUE(s.missing);
    EXPECT_FALSE(v->has("folderMark"));
}

// An existing cloud folder with the older name wins over a Documents folder with the current name.
// No signed-in provider is installed, so finding an existing folder does not depend on
// iCloudDriveUsable, unlike creating one.
TEST_F(HomeTest, NothingStoredPrefersCloudOlderNameOverDocuments) {
    const std::string cloud = Home::iCloudDrivePath();
    ASSERT_TRUE(FS::makeDirs(cloud + "/orvan quiller"));
    ASSERT_TRUE(FS::makeDirs(platform::dirs::documents() + "/noravi"));
    Home::State s = Home::resolve(*u);
    EXPECT_EQ(s.path, cloud + "/orvan quiller");
    EXPECT_FALSE(s.missing);
    EXPECT_EQ(str(*u, "folder"), cloud + "/orvan quiller");
    EXPECT_TRUE(u->has("folderMark"));
}

TEST_F(HomeTest, DefaultFolderCreatesInDocumentsWithoutCloud) {
    ASSERT_TRUE(FS::makeDirs(Home::iCloudDrivePath()));  // exists but not signed in
    EXPECT_FALSE(Home::iCloudDriveUsable(Home::iCloudDrivePath()));
    EXPECT_EQ(Home::defaultFolder(), platform::dirs::documents() + "/noravi");
    EXPECT_TRUE(FS::isDir(platform::dirs::documents() + "/noravi"));
}

// Reports a signed-in account and nothing else: no file counts as being in the cloud and download
// requests do nothing.
class SignedIn final : public platform::cloud::Provider {
public:
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string&) const override { return false; }
    bool isNotDownloaded(const std::string&) const override { return false; }
    void startDownload(const std::string&) override {}
};

TEST_F(HomeTest, DefaultFolderCreatesInUsableCloud) {
    platform::cloud::setProviderForTesting(std::make_unique<SignedIn>());
    // Being signed in is not enough; the drive folder must exist too, and asking does not create
    // it.
    EXPECT_FALSE(Home::iCloudDriveUsable(Home::iCloudDrivePath()));  // no folder yet
    ASSERT_TRUE(FS::makeDirs(Home::iCloudDrivePath()));
    EXPECT_TRUE(Home::iCloudDriveUsable(Home::iCloudDrivePath()));
    EXPECT_EQ(Home::defaultFolder(), Home::iCloudDrivePath() + "/noravi");
}

TEST_F(HomeTest, LastResortIsSupportDocuments) {
    // Documents cannot hold a folder: its place is taken by a file.
    ASSERT_TRUE(testsupport::writeFile(platform::dirs::documents(), "not a folder"));
    EXPECT_EQ(Home::defaultFolder(), FS::supportDir() + "/Documents");
    EXPECT_TRUE(FS::isDir(FS::supportDir() + "/Documents"));
    ::unlink(platform::dirs::documents().c_str());
}

// Missing parents are created and an existing folder is accepted, so repeating the call succeeds.
// A file in the way fails the call, whether it is the last part of the path or an earlier one.
TEST(MakeWritableDir, Table) {
    TempDir t;
    EXPECT_TRUE(Home::makeWritableDir(t / "a/b/c"));
    EXPECT_TRUE(Home::makeWritableDir(t / "a/b/c"));
    ASSERT_TRUE(testsupport::writeFile(t / "f", "x"));
    EXPECT_FALSE(Home::makeWritableDir(t / "f"));
    EXPECT_FALSE(Home::makeWritableDir(t / "f/sub"));
}

// ---- support directory --------------------------------------------------------

class EnvScope {
public:
    // A null value unsets the variable, which differs from setting it to an empty string.
    EnvScope(const char* name, const char* value) : name_(name) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Leaves the variable unset rather than putting back an earlier value.
    ~EnvScope() { unsetenv(name_); }

private:
    // Borrowed, not copied: the name must outlive the scope, as the string literals used here do.
    const char* name_;
};

TEST(ComputeSupportDir, EnvironmentAndLegacyCopy) {
    const std::string data = platform::dirs::dataHome();
    {
        // The override is returned as given, and computing it does not create the folder.
        EnvScope env("OQ_SUPPORT_DIR", "/no/such/place");
        EXPECT_EQ(FS::computeSupportDir(), "/no/such/place");
        EXPECT_FALSE(FS::exists("/no/such/place"));
    }
    {
        // An empty override counts as none, so the default under dataHome is used.
        EnvScope env("OQ_SUPPORT_DIR", "");
        EXPECT_EQ(FS::computeSupportDir(), data + "/noravi");
    }
    std::error_code ec;
    // The copy happens only when the current folder is absent, so one that already exists must go
    // first.
    std::filesystem::remove_all(data + "/noravi", ec);

    // Only the older folder: copied whole, the older one stays.
    ASSERT_TRUE(testsupport::writeFile(data + "/orvan quiller/history/k/1.md", "old"));
    EXPECT_EQ(FS::computeSupportDir(), data + "/noravi");
    std::string bytes;
    EXPECT_TRUE(testsupport::readFile(data + "/noravi/history/k/1.md", bytes));
    EXPECT_EQ(bytes, "old");
    EXPECT_TRUE(FS::exists(data + "/orvan quiller/history/k/1.md"));

    // Both present: nothing is copied or merged.
    ASSERT_TRUE(testsupport::writeFile(data + "/orvan quiller/late.md", "late"));
    // Called for its effect on disk only; late.md would show up if the folders were merged.
    FS::computeSupportDir();
    EXPECT_FALSE(FS::exists(data + "/noravi/late.md"));
    std::filesystem::remove_all(data + "/noravi", ec);
    std::filesystem::remove_all(data + "/orvan quiller", ec);
}

TEST(ComputeSupportDir, FailedCopyLeavesNothingAndIsRetried) {
    const std::string data = platform::dirs::dataHome();
    std::error_code ec;
    std::filesystem::remove_all(data + "/noravi", ec);
    ASSERT_TRUE(testsupport::writeFile(data + "/orvan quiller/a.md", "a"));
    // A named pipe cannot be copied, so the copy fails half way.
    ASSERT_EQ(mkfifo((data + "/orvan quiller/pipe").c_str(), 0600), 0);
    // The current path is returned even though the copy failed, but no folder exists there yet.
    EXPECT_EQ(FS::computeSupportDir(), data + "/noravi");
    EXPECT_FALSE(FS::exists(data + "/noravi"));
    // The shell test succeeds only if no entry of the data folder, hidden ones included, has
    // "copy" in its name, so no partly filled temporary copy is left.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + data + "' | grep copy)\"").c_str()), 0);

    // With the pipe gone the same call succeeds. This works only because the failure left no
    // current folder, which would have counted as both being present and stopped the copy.
    ASSERT_EQ(unlink((data + "/orvan quiller/pipe").c_str()), 0);
    FS::computeSupportDir();
    EXPECT_TRUE(FS::exists(data + "/noravi/a.md"));
    std::filesystem::remove_all(data + "/noravi", ec);
    std::filesystem::remove_all(data + "/orvan quiller", ec);
}

}  // namespace
