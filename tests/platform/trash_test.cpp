/*
 * Moves real files, folders and links to the trash and checks both halves of the result: the item
 * under files and its record under info. Items beside the home trash's file system go to the home
 * trash with an absolute path in the record; items on another mount go to a trash on that mount
 * with a relative one. The home trash is shared by the tests and lies outside their temporary
 * folders, so the exact names they expect need it to hold no item of that name beforehand.
 */
#include "platform/dirs.h"
#include "platform/trash.h"
#include "store/paths.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Uses lstat so that a link counts as present even when its target is gone.
bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Gives an empty string when the record cannot be read, which infoPath then reports as malformed.
// The path must have no trailing slash, or the name cut from it would be empty.
std::string infoOf(const std::string& trashedPath) {
    // <trash>/files/<name> -> <trash>/info/<name>.trashinfo
    size_t slash = trashedPath.find_last_of('/');
    std::string files = trashedPath.substr(0, slash);
    std::string trash = files.substr(0, files.find_last_of('/'));
    std::string info;
    readFile(trash + "/info/" + trashedPath.substr(slash + 1) + ".trashinfo", info);
    return info;
}

// Returns the path still percent-encoded. The whole record has to match, so a missing date or an
// extra line gives the malformed text, which then shows up in the failed comparison.
std::string infoPath(const std::string& info) {
    std::smatch m;
    static const std::regex re("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    return std::regex_match(info, m, re) ? m[1].str() : "<malformed: " + info + ">";
}

}  // namespace

TEST(Trash, HomeTrashKeepsTheItemAndRecordsWhereItCameFrom) {
    TempDir dir;
    const std::string file = dir / "my notes 笔记.md";
    ASSERT_TRUE(writeFile(file, "text"));

    platform::trash::Result r = platform::trash::moveToTrash(file);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.path, platform::dirs::dataHome() + "/Trash/files/my notes 笔记.md");
    EXPECT_TRUE(Paths::isInTrash(r.path));
    EXPECT_FALSE(lexists(file));
    std::string bytes;
    ASSERT_TRUE(readFile(r.path, bytes));
    EXPECT_EQ(bytes, "text");
    // Slashes stay as they are, the space becomes %20 and the two Chinese characters become their
    // UTF-8 bytes, three for each.
    EXPECT_EQ(infoPath(infoOf(r.path)), dir.path() + "/my%20notes%20%E7%AC%94%E8%AE%B0.md");
}

TEST(Trash, NeverOverwritesATrashedItemOfTheSameName) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a/x.md", "first"));
    ASSERT_TRUE(writeFile(dir / "b/x.md", "second"));
    ASSERT_TRUE(writeFile(dir / "c/x.md/inner.md", "a folder"));

    auto first = platform::trash::moveToTrash(dir / "a/x.md");
    auto second = platform::trash::moveToTrash(dir / "b/x.md");
    // The trailing slash must not cost the folder its name: it is still numbered as x.md, with the
    // 3 placed before the extension.
    auto third = platform::trash::moveToTrash(dir / "c/x.md/");
    ASSERT_TRUE(first && second && third);
    const std::string files = platform::trash::homeTrash() + "/files/";
    EXPECT_EQ(first.path, files + "x.md");
    EXPECT_EQ(second.path, files + "x 2.md");
    EXPECT_EQ(third.path, files + "x 3.md");
    std::string bytes;
    ASSERT_TRUE(readFile(first.path, bytes));
    EXPECT_EQ(bytes, "first");
    ASSERT_TRUE(readFile(third.path + "/inner.md", bytes));
    EXPECT_EQ(bytes, "a folder");
    EXPECT_EQ(infoPath(infoOf(second.path)), dir.path() + "/b/x.md");
    EXPECT_EQ(infoPath(infoOf(third.path)), dir.path() + "/c/x.md");
}

TEST(Trash, AnInfoFileWithoutItsItemStillBlocksTheName) {
    // Another program may be half way through trashing an item of that name.
    TempDir dir;
    // There is no files/y.md here, so the record alone has to push the new item on to y 2.md.
    ASSERT_TRUE(writeFile(platform::trash::homeTrash() + "/info/y.md.trashinfo", "[Trash Info]\n"));
    ASSERT_TRUE(writeFile(dir / "y.md", "mine"));
    auto r = platform::trash::moveToTrash(dir / "y.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.path, platform::trash::homeTrash() + "/files/y 2.md");
}

TEST(Trash, TrashesASymbolicLinkItselfNotItsTarget) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "target.md", "kept"));
    ASSERT_EQ(symlink("target.md", (dir / "link.md").c_str()), 0);
    auto r = platform::trash::moveToTrash(dir / "link.md");
    ASSERT_TRUE(r);
    struct stat st;
    // The link's target is relative and does not lie beside it in the trash, so following the link
    // with stat would not do.
    ASSERT_EQ(lstat(r.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(lexists(dir / "target.md"));
}

// A path that is not absolute, the empty one included, gives EINVAL; an absolute one with nothing
// there gives ENOENT. The result's path stays empty in these cases.
TEST(Trash, FailuresLeaveEverythingInPlace) {
    TempDir dir;
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir / "missing.md", ENOENT},
        {"relative.md", EINVAL},
        {"", EINVAL},
        {dir / "nofolder/x.md", ENOENT},
    };
    for (const Case& c : cases) {
        auto r = platform::trash::moveToTrash(c.path);
        EXPECT_FALSE(r) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_TRUE(r.path.empty());
    }
}

TEST(Trash, AVeryLongNameIsShortenedInTheTrashOnly) {
    TempDir dir;
    std::string name;
    // Eighty characters make 240 bytes, and the extension brings the name to 243, still within the
    // 255 that the original file may have.
    while (name.size() < 240)
        name += "长";  // three bytes each: the cut must fall between characters
    name += ".md";
    ASSERT_LE(name.size(), 255u);
    ASSERT_TRUE(writeFile(dir / name, "long"));

    auto r = platform::trash::moveToTrash(dir / name);
    ASSERT_TRUE(r) << r.error;
    std::string trashed = r.path.substr(r.path.find_last_of('/') + 1);
    // The record's name is the item's name plus .trashinfo, ten bytes more, so at most 245 bytes
    // are left for the item.
    EXPECT_LE(trashed.size() + 10, 255u);
    EXPECT_TRUE(trashed.ends_with(".md"));
    // Less the three bytes of .md, whole characters leave no remainder; a cut inside one would
    // leave 1 or 2.
    EXPECT_EQ((trashed.size() - 3) % 3, 0u);
    // The record must hold the full original name. The unescaped copy is ours to free and is null
    // when the escapes are invalid.
    gchar* unescaped = g_uri_unescape_string(infoPath(infoOf(r.path)).c_str(), nullptr);
    EXPECT_EQ(std::string(unescaped ? unescaped : ""), dir / name);
    g_free(unescaped);
}

// Gives each test a second file system mounted inside its temporary folder. Where none can be
// mounted, the test is skipped, not failed.
class MountTrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(mountDir.c_str(), 0755), 0);
        mount = std::make_unique<testsupport::ScratchMount>(mountDir);
        if (!mount->ok())
            GTEST_SKIP() << "no second file system: " << mount->error();
    }
    // The mount object goes first, while the folder that holds its mount point still exists.
    // Resetting is harmless if SetUp stopped before making it.
    void TearDown() override { mount.reset(); }

    // Must be declared before mountDir, whose initial value is built from it.
    TempDir dir;
    std::string mountDir = dir / "other";
    std::unique_ptr<testsupport::ScratchMount> mount;
    std::string uid = std::to_string(getuid());
};

TEST_F(MountTrash, AnItemOnAnotherFileSystemGoesToThatMountsOwnTrash) {
    ASSERT_TRUE(writeFile(mountDir + "/notes/x y.md", "elsewhere"));
    EXPECT_EQ(platform::trash::mountPoint(mountDir + "/notes"), mountDir);

    auto r = platform::trash::moveToTrash(mountDir + "/notes/x y.md");
    ASSERT_TRUE(r) << r.error;
    const std::string trash = mountDir + "/.Trash-" + uid;
    EXPECT_EQ(r.path, trash + "/files/x y.md");
    EXPECT_TRUE(Paths::isInTrash(r.path));
    struct stat st;
    ASSERT_EQ(lstat(trash.c_str(), &st), 0);
    // The mask drops the file type but keeps the special bits, so the new trash must be open to
    // its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Relative to the mount, so the record survives another mount point.
    EXPECT_EQ(infoPath(infoOf(r.path)), "notes/x%20y.md");
}

TEST_F(MountTrash, UsesTheSharedTrashWhenTheAdministratorPreparedIt) {
    ASSERT_EQ(mkdir((mountDir + "/.Trash").c_str(), 01777), 0);
    // mkdir's mode is reduced by the umask: with 022, 01777 would become 01755. chmod sets the
    // full mode, sticky bit included.
    ASSERT_EQ(chmod((mountDir + "/.Trash").c_str(), 01777), 0);
    ASSERT_TRUE(writeFile(mountDir + "/x.md", "x"));
    auto r = platform::trash::moveToTrash(mountDir + "/x.md");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.path, mountDir + "/.Trash/" + uid + "/files/x.md");
}

TEST_F(MountTrash, RefusesATrashFolderThatIsALink) {
    // A link planted in place of the trash could send the item anywhere.
    ASSERT_EQ(mkdir((mountDir + "/elsewhere").c_str(), 0700), 0);
    // The link leads to a real folder with mode 0700, so being a link is what is left to refuse.
    // The item must then stay put, not go to another trash.
    ASSERT_EQ(symlink("elsewhere", (mountDir + "/.Trash-" + uid).c_str()), 0);
    ASSERT_TRUE(writeFile(mountDir + "/x.md", "x"));
    auto r = platform::trash::moveToTrash(mountDir + "/x.md");
    EXPECT_FALSE(r);
    EXPECT_TRUE(lexists(mountDir + "/x.md"));
}

// The replacement holds for the whole process, so it has to be taken out again before other tests
// run. An empty function does that: EIO comes from the double, and ENOENT for a missing item shows
// the real mover is back.
TEST(TrashDouble, ReplacesTheTrashUntilReset) {
    platform::trash::setMoverForTesting([](const std::string&) { return platform::trash::Result{{}, EIO}; });
    EXPECT_EQ(platform::trash::moveToTrash("/any").error, EIO);
    platform::trash::setMoverForTesting({});
    EXPECT_EQ(platform::trash::moveToTrash("/definitely/missing/item").error, ENOENT);
}
