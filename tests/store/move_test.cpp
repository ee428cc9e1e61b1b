/*
 * Checks that a move never overwrites its destination and never loses its source, both within one
 * file system and across two. Each test builds files in a temporary folder, moves them and then
 * looks at both ends, because a failed move must leave the source readable as well as report an
 * error. The cross-device test needs a second writable file system and is skipped where none is
 * found. It also checks that a failed copy leaves no remains behind.
 */
#include "store/move.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::fileOrMissing;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

TEST(MoveNoReplace, RenamesFilesAndFolders) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a.json", "A"));
    ASSERT_TRUE(writeFile(dir / "d/x/1.md", "one"));

    EXPECT_TRUE(FS::moveNoReplace(dir / "a.json", dir / "b.json"));
    EXPECT_EQ(fileOrMissing(dir / "b.json"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.json"));

    EXPECT_TRUE(FS::moveNoReplace(dir / "d", dir / "e"));
    EXPECT_EQ(fileOrMissing(dir / "e/x/1.md"), "one");
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(MoveNoReplace, NeverReplacesWhatIsThere) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a", "A"));
    ASSERT_TRUE(writeFile(dir / "b", "B"));
    ASSERT_TRUE(writeFile(dir / "d/f", "D"));
    ASSERT_TRUE(writeFile(dir / "e/f", "E"));
    ASSERT_EQ(symlink("nowhere", (dir / "link").c_str()), 0);

    // File onto file, folder onto folder, file onto folder, and file onto a dangling link. A plain
    // rename would silently replace "b" and "link", and would report other errors for the folders,
    // so EEXIST for all four shows that one rule covers them.
    struct Case {
        std::string from, to;
    } cases[] = {{"a", "b"}, {"d", "e"}, {"a", "e"}, {"a", "link"}};
    for (const Case& c : cases) {
        FS::MoveResult r = FS::moveNoReplace(dir / c.from, dir / c.to);
        EXPECT_FALSE(r) << c.from << " -> " << c.to;
        EXPECT_EQ(r.error, EEXIST) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(fileOrMissing(dir / "a"), "A");
    EXPECT_EQ(fileOrMissing(dir / "b"), "B");
    EXPECT_EQ(fileOrMissing(dir / "d/f"), "D");
    EXPECT_EQ(fileOrMissing(dir / "e/f"), "E");
}

TEST(MoveNoReplace, MissingSourceOrFolderFails) {
    TempDir dir;
    EXPECT_EQ(FS::moveNoReplace(dir / "none", dir / "x").error, ENOENT);
    ASSERT_TRUE(writeFile(dir / "a", "A"));
    // Missing parent folders are not created for the destination; the move fails and "a" keeps its
    // content.
    EXPECT_FALSE(FS::moveNoReplace(dir / "a", dir / "no/such/folder/a"));
    EXPECT_EQ(fileOrMissing(dir / "a"), "A");
}

// A second file system for the copy path: /dev/shm is a tmpfs on most
// machines, while the temporary folders are usually on the root disk.
std::string otherFileSystem(const std::string& near) {
    // Different device numbers mean that a rename between the two places cannot work, which forces
    // the copy path. An empty result tells the caller that no such place is available.
    struct stat a, b;
    if (stat(near.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
        access("/dev/shm", W_OK) != 0)
        return {};
    std::string templ = "/dev/shm/noravi-move.XXXXXX";
    // mkdtemp writes the final name over the X's inside the string, so templ holds the real folder
    // name once the call succeeds.
    return mkdtemp(templ.data()) ? templ : std::string();
}

TEST(MoveNoReplace, CopiesAcrossFileSystems) {
    TempDir dir;
    std::string other = otherFileSystem(dir.path());
    if (other.empty())
        GTEST_SKIP() << "no second file system to move to";

    ASSERT_TRUE(writeFile(dir / "h/path.txt", "/w/a.md"));
    ASSERT_TRUE(writeFile(dir / "h/sub/12.md", std::string(200000, 'x')));
    // 0640 differs from the usual 0644 of a new file, so the later permission check proves that
    // the mode was carried over and not just defaulted.
    ASSERT_EQ(chmod((dir / "h/sub/12.md").c_str(), 0640), 0);
    ASSERT_TRUE(writeFile(dir / "s.json", "{}"));

    EXPECT_TRUE(FS::moveNoReplace(dir / "h", other + "/h"));
    EXPECT_TRUE(FS::moveNoReplace(dir / "s.json", other + "/s.json"));
    EXPECT_EQ(fileOrMissing(other + "/h/path.txt"), "/w/a.md");
    EXPECT_EQ(fileOrMissing(other + "/h/sub/12.md"), std::string(200000, 'x'));
    EXPECT_EQ(fs::status(other + "/h/sub/12.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fileOrMissing(other + "/s.json"), "{}");
    EXPECT_FALSE(fs::exists(dir / "h"));
    EXPECT_FALSE(fs::exists(dir / "s.json"));

    // Back again onto something that exists: nothing moves, nothing is left
    // half copied beside the destination.
    ASSERT_TRUE(writeFile(dir / "h/keep", "K"));
    // The destination now holds only "h/keep". The refusal must come without leaving a second name
    // in the folder, hence the count of one.
    EXPECT_EQ(FS::moveNoReplace(other + "/h", dir / "h").error, EEXIST);
    EXPECT_TRUE(fs::exists(other + "/h/sub/12.md"));
    size_t names = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path()))
        ++names;
    EXPECT_EQ(names, 1u);

    // A folder that cannot be copied whole (a pipe inside) stays where it
    // is, and no partial copy remains on the other side.
    ASSERT_TRUE(writeFile(dir / "p/a.md", "a"));
    // A pipe has no content to copy, and opening one for reading normally waits for a writer. The
    // move has to fail as a whole and not hang or skip the entry.
    ASSERT_EQ(mkfifo((dir / "p/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(FS::moveNoReplace(dir / "p", other + "/p"));
    EXPECT_EQ(fileOrMissing(dir / "p/a.md"), "a");
    size_t left = 0;
    for (auto& e : fs::directory_iterator(other))
        left += e.path().filename().string().find("p") == 0 || e.path().filename().string().find(".p") == 0;
    EXPECT_EQ(left, 0u);

    // This folder came from mkdtemp and not from TempDir, so it has to be removed by hand.
    fs::remove_all(other);
}

}  // namespace
