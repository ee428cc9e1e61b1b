/*
 * Tests the file commands in FS against real files: creating, duplicating, renaming, naming after
 * a title, and moving within one file system or between two. Each test builds a small tree in its
 * own temporary folder, runs a command, then checks the path it answers as well as what is on
 * disk, since a right answer could still hide an overwritten neighbour. The rule behind most
 * checks is that a taken name leads to the next free number and never to a replaced item. The
 * tables in the rename and title tests hold the naming rules as input and expected name. The last
 * fixture mounts a second file system inside the temporary folder, so moves there cannot be plain
 * renames.
 */
#include "store/filecmds.h"

#include "platform/trash.h"
#include "store/paths.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::fileOrMissing;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Uses lstat, so a link counts as present even when its target is missing. Any lstat failure reads
// as absent.
bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Turns a missing result into text, so a failed command shows up as a readable mismatch instead of
// a read from an empty optional.
std::string show(const std::optional<std::string>& s) {
    return s ? *s : std::string("<nil>");
}

// Sorted names in a folder.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    // Hidden entries are listed too, so leftovers with a leading dot would also be noticed. A
    // missing folder throws.
    for (auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; the comparisons with literal lists need one.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the interface language for one scope through the process environment. The destructor clears
// the variable and does not bring back an earlier value, so scopes must not be nested.
class Lang {
public:
    explicit Lang(const char* lang) { setenv("OQ_LANG", lang, 1); }
    ~Lang() { unsetenv("OQ_LANG"); }
};

TEST(NewItems, TakeTheFirstFreeNumberedName) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "Untitled.md", "one"));
    ASSERT_TRUE(writeFile(dir / "Untitled 2.md", "two"));
    // A dangling link holds its name too: creating through it would write
    // wherever it points.
    ASSERT_EQ(symlink("nowhere/x.md", (dir / "Untitled 3.md").c_str()), 0);

    // The plain name, 2 and 3 are taken, the last by the dangling link, so the first free number
    // is 4.
    EXPECT_EQ(show(FS::newFile(dir.path())), dir / "Untitled 4.md");
    EXPECT_EQ(fileOrMissing(dir / "Untitled 4.md"), "");
    EXPECT_EQ(fileOrMissing(dir / "Untitled.md"), "one");
    EXPECT_EQ(show(FS::newFile(dir.path())), dir / "Untitled 5.md");

    EXPECT_EQ(show(FS::newFolder(dir.path())), dir / "Untitled Folder");
    EXPECT_EQ(show(FS::newFolder(dir.path())), dir / "Untitled Folder 2");
    EXPECT_TRUE(fs::is_directory(dir / "Untitled Folder 2"));

    // Files exist up to "Untitled 5.md" and folders up to "Untitled Folder 2", so the next names
    // are 6 and 3. The extension is passed without its dot, and the number goes before it.
    EXPECT_EQ(FS::uniquePath(dir.path(), "Untitled", "md"), dir / "Untitled 6.md");
    EXPECT_EQ(FS::uniquePath(dir.path(), "Untitled Folder", ""), dir / "Untitled Folder 3");
    EXPECT_EQ(FS::uniquePath(dir.path(), "fresh", ""), dir / "fresh");
}

TEST(NewItems, FailInAFolderThatIsMissingOrAFile) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "file", "x"));
    for (const std::string& where : {dir / "missing", dir / "file"}) {
        EXPECT_FALSE(FS::newFile(where)) << where;
        EXPECT_FALSE(FS::newFolder(where)) << where;
    }
    // The full listing also proves that the missing parent was not created along the way.
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"file"});
}

TEST(NewItems, NeverReplaceAFileThatAnotherProgramCreatesMeanwhile) {
    // Another writer claims "Untitled N.md" names while new files are made:
    // every file it made must keep its content.
    TempDir dir;
    std::atomic<bool> stop = false;
    std::atomic<int> theirs = 0;
    std::thread other([&] {
        // The first name carries no number and the second is 2, the same series newFile walks, so
        // both sides compete for the same names.
        for (int n = 1; n < 400 && !stop; ++n) {
            std::string path = n == 1 ? dir / "Untitled.md" : dir / ("Untitled " + std::to_string(n) + ".md");
            // O_EXCL makes the open fail when the name exists, so a valid descriptor means this
            // thread created the file and may count it.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                continue;
            ASSERT_EQ(write(fd, "theirs", 6), 6);
            close(fd);
            ++theirs;
        }
    });
    std::set<std::string> mine;
    for (int i = 0; i < 150; ++i) {
        std::optional<std::string> p = FS::newFile(dir.path());
        ASSERT_TRUE(p);
        // A second insert of the same path would mean that newFile handed out one name twice.
        EXPECT_TRUE(mine.insert(*p).second) << *p;
    }
    stop = true;
    // The join must come before the check: only then is the counter final and the last file fully
    // written.
    other.join();

    int kept = 0;
    for (const std::string& name : names(dir.path())) {
        std::string text = fileOrMissing(dir / name);
        if (mine.count(dir / name))
            EXPECT_EQ(text, "") << name;
        else
            kept += text == "theirs";
    }
    // A file of the other writer that newFile had emptied and claimed would pass the empty check
    // above, being in both sets. It is missing from this count, though, so the totals would
    // differ.
    EXPECT_EQ(kept, theirs.load());
}

TEST(Duplicate, NamesCopiesAfterTheOriginal) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "notes.md", "N"));
    // An unusual mode, so the check below can tell a copied mode from a default one.
    ASSERT_EQ(chmod((dir / "notes.md").c_str(), 0640), 0);
    ASSERT_TRUE(writeFile(dir / "Papers/a.md", "A"));
    ASSERT_TRUE(writeFile(dir / "Papers/sub/b.md", "B"));
    ASSERT_TRUE(writeFile(dir / "README", "R"));
    ASSERT_TRUE(writeFile(dir / ".hidden", "H"));

    EXPECT_EQ(show(FS::duplicate(dir / "notes.md")), dir / "notes copy.md");
    EXPECT_EQ(show(FS::duplicate(dir / "notes.md")), dir / "notes copy 2.md");
    EXPECT_EQ(fileOrMissing(dir / "notes copy 2.md"), "N");
    EXPECT_EQ(fs::status(dir / "notes copy.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(show(FS::duplicate(dir / "Papers")), dir / "Papers copy");
    EXPECT_EQ(fileOrMissing(dir / "Papers copy/sub/b.md"), "B");
    EXPECT_EQ(fileOrMissing(dir / "Papers/sub/b.md"), "B");
    EXPECT_EQ(show(FS::duplicate(dir / "README")), dir / "README copy");
    // The leading dot does not start an extension, so the suffix goes at the end, as it does for
    // README.
    EXPECT_EQ(show(FS::duplicate(dir / ".hidden")), dir / ".hidden copy");
    EXPECT_FALSE(FS::duplicate(dir / "missing.md"));
}

// One rename in an otherwise empty folder. When no new path is expected, the item must stay under
// its old name, with or without a message.
struct RenameCase {
    std::string from;  // created as a file, or a folder when it ends with "/"
    std::string name;
    std::optional<std::string> to;  // nil: nothing happens
    std::string error;              // "" when none
};

TEST(Rename, FollowsTheNamingRules) {
    const std::string dot = "a name can't start with a dot: the file would be hidden.";
    // In the first row the outer blanks go and the slash becomes a dash: "  b/c \t" gives "b-c",
    // then the old ".md" is added. A typed extension that differs only in case gives way to the
    // old one, so "memo.MD" ends as "memo.md", while "memo.txt" is kept whole and becomes
    // "memo.txt.md". Items without an extension, and folders, take the typed name as it is. A name
    // that is blank, even with the wide space U+3000, changes nothing and gives no error.
    const RenameCase cases[] = {
        {"a.md", "  b/c \t", "b-c.md", ""},
        {"a.md", ".secret", std::nullopt, dot},
        {"a.md", "..", std::nullopt, dot},
        {"a.md", "", std::nullopt, ""},
        {"a.md", " \t\u3000 ", std::nullopt, ""},
        {"notes.md", "memo.MD", "memo.md", ""},
        {"notes.md", "memo.txt", "memo.txt.md", ""},
        {"notes.MD", "memo", "memo.MD", ""},
        {"README", "READ ME.txt", "READ ME.txt", ""},
        {"dir.v1/", "dir.v2", "dir.v2", ""},
        {"a.md", "a", "a.md", ""},
        {"Note.md", "note", "note.md", ""},
        {"a.md", "计划 2024", "计划 2024.md", ""},
    };
    for (const RenameCase& c : cases) {
        TempDir dir;
        const bool folder = c.from.ends_with("/");
        const std::string from = dir / (folder ? c.from.substr(0, c.from.size() - 1) : c.from);
        if (folder)
            ASSERT_TRUE(fs::create_directory(from));
        else
            ASSERT_TRUE(writeFile(from, "x"));

        FS::RenameResult r = FS::rename(from, c.name);
        const std::string label = c.from + " <- \"" + c.name + "\"";
        EXPECT_EQ(show(r.path), c.to ? dir / *c.to : "<nil>") << label;
        EXPECT_EQ(r.error.value_or(""), c.error) << label;
        if (c.to)
            EXPECT_TRUE(lexists(dir / *c.to)) << label;
        else
            EXPECT_TRUE(lexists(from)) << label;
        // One entry must remain: neither a leftover of the old name nor a lost item.
        EXPECT_EQ(names(dir.path()).size(), 1u) << label;
    }
}

TEST(Rename, AClashTakesTheNextFreeNameAndKeepsBothItems) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a.md", "A"));
    ASSERT_TRUE(writeFile(dir / "x.md", "X"));
    ASSERT_TRUE(fs::create_directories(dir / "c"));
    ASSERT_TRUE(fs::create_directories(dir / "a.b"));

    EXPECT_EQ(show(FS::rename(dir / "a.md", "x").path), dir / "x 2.md");
    // A folder's dot is part of its name, so the number follows the whole name: "a.b 2", not "a
    // 2.b".
    EXPECT_EQ(show(FS::rename(dir / "c", "a.b").path), dir / "a.b 2");
    EXPECT_EQ(fileOrMissing(dir / "x.md"), "X");
    EXPECT_EQ(fileOrMissing(dir / "x 2.md"), "A");
    EXPECT_TRUE(fs::is_directory(dir / "a.b"));
}

TEST(Rename, AnotherFileThatDiffersOnlyInCaseIsAClashNotTheSameFile) {
    // Linux volumes tell "Plan.md" and "plan.md" apart; renaming one onto
    // the other would destroy it.
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "Plan.md", "upper"));
    ASSERT_TRUE(writeFile(dir / "plan.md", "lower"));
    EXPECT_EQ(show(FS::rename(dir / "Plan.md", "plan").path), dir / "plan 2.md");
    EXPECT_EQ(fileOrMissing(dir / "plan.md"), "lower");
    EXPECT_EQ(fileOrMissing(dir / "plan 2.md"), "upper");

    // A second name of the same file (a hard link) is the same file, but
    // renaming onto it must not drop either name.
    ASSERT_EQ(link((dir / "plan.md").c_str(), (dir / "PLAN.md").c_str()), 0);
    // A plain rename(2) between two hard links of one file does nothing and still reports success,
    // so this case must be answered as a failure.
    FS::RenameResult r = FS::rename(dir / "PLAN.md", "plan");
    EXPECT_FALSE(r.path);
    EXPECT_EQ(r.error.value_or(""), "couldn't rename: an item with that name already exists");
    // The order is by byte: capitals come before small letters, and the space in "plan 2.md"
    // before the dot in "plan.md".
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"PLAN.md", "plan 2.md", "plan.md"}));
}

TEST(Rename, FailuresAnswerAMessageInTheInterfaceLanguage) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a.md", "A"));
    // A rename that must fail, with its message in both languages. The 300 letters exceed the 255
    // bytes Linux file systems commonly allow for a name, and "\xff" is not valid UTF-8. The
    // explicit length 7 keeps the zero byte inside the string; as a C string it would end at
    // "cut".
    struct Case {
        std::string path;
        std::string name;
        std::string en;
        std::string zh;
    } cases[] = {
        {dir / "a.md", ".x", "a name can't start with a dot: the file would be hidden.",
         "文件名不能以句点开头，否则文件会被系统隐藏。"},
        {dir / "a.md", std::string(300, 'n'), "couldn't rename: the name is too long", "无法重命名：名称太长"},
        {dir / "gone.md", "b", "couldn't rename: the item no longer exists", "无法重命名：该项目已不存在"},
        {dir / "a.md", "bad\xff", "couldn't rename: the name is not valid text", "无法重命名：名称不是有效的文本"},
        {dir / "a.md", std::string("cut\0off", 7), "couldn't rename: the name is not valid text",
         "无法重命名：名称不是有效的文本"},
    };
    // Both runs of a case meet the same files, because a failed rename leaves the folder as it
    // was.
    for (const Case& c : cases) {
        {
            Lang en("en");
            FS::RenameResult r = FS::rename(c.path, c.name);
            EXPECT_FALSE(r.path);
            EXPECT_EQ(r.error.value_or(""), c.en);
        }
        {
            Lang zh("zh_CN");
            EXPECT_EQ(FS::rename(c.path, c.name).error.value_or(""), c.zh);
        }
    }
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"a.md"});
}

// A document, its neighbours in the folder and the title to name it after. An unchanged path
// counts as success; nil is kept for names that cannot be used.
struct AutoCase {
    std::vector<std::string> files;  // the document first
    std::string title;
    std::optional<std::string> result;  // nil: the rename failed
};

TEST(AutoName, NamesTheDocumentAfterItsTitle) {
    // A document already named after the title plus a number keeps that name while the plain one
    // is taken: "Plan 2.md" stays beside "Plan.md" but becomes "Plan.md" once alone. "Plan x.md"
    // is no numbered form, so it becomes "Plan 2.md". Leading dots are dropped, and a title with
    // nothing left, such as "...", changes nothing. A file without an extension gains ".md".
    const AutoCase cases[] = {
        {{"untitled.md"}, "My: Plan/2024", "My- Plan-2024.md"},
        {{"untitled.md"}, "...", "untitled.md"},
        {{"untitled.md"}, "..Dotted", "Dotted.md"},
        {{"untitled.md"}, " \n\t Title\u2028\n", "Title.md"},
        {{"untitled.md"}, " \n ", "untitled.md"},
        {{"Plan 2.md", "Plan.md"}, "Plan", "Plan 2.md"},
        {{"Plan 2.md"}, "Plan", "Plan.md"},
        {{"Plan x.md", "Plan.md"}, "Plan", "Plan 2.md"},
        {{"Plan -3.md", "Plan.md"}, "Plan", "Plan -3.md"},
        {{"notes"}, "Notes", "Notes.md"},
        {{"Same.md"}, "Same", "Same.md"},
        {{"plan.md"}, "Plan", "Plan.md"},
        // Another file that differs only in case is not the document.
        {{"plan.md", "Plan.md"}, "Plan", "Plan 2.md"},
        {{"a.md", "Plan.md", "Plan 2.md"}, "Plan", "Plan 3.md"},
        {{"a.markdown"}, "B", "B.markdown"},
        {{"a.md"}, std::string(300, 't'), std::nullopt},
        {{"a.md"}, "bad\xff", std::nullopt},
    };
    for (const AutoCase& c : cases) {
        TempDir dir;
        // Each file holds its own original name, so the content check below shows whether the
        // result is the document or a neighbour.
        for (const std::string& f : c.files)
            ASSERT_TRUE(writeFile(dir / f, f));
        std::optional<std::string> r = FS::autoName(dir / c.files[0], c.title);
        const std::string label = c.files[0] + " <- \"" + c.title + "\"";
        EXPECT_EQ(show(r), c.result ? dir / *c.result : "<nil>") << label;
        const std::string now = r ? *r : dir / c.files[0];
        EXPECT_EQ(fileOrMissing(now), c.files[0]) << label;
        EXPECT_EQ(names(dir.path()).size(), c.files.size()) << label;
    }
}

TEST(Move, PutsTheItemIntoTheFolderUnderAFreeName) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "a/x.md", "moving"));
    ASSERT_TRUE(writeFile(dir / "d/x.md", "staying"));
    ASSERT_TRUE(writeFile(dir / "a/b/c/deep.md", "deep"));
    ASSERT_TRUE(writeFile(dir / "d/b/other.md", "other"));

    // Four refusals: the folder the item is already in, a folder inside the moved one, the moved
    // folder itself, and a target that does not exist.
    EXPECT_FALSE(FS::move(dir / "a/x.md", dir / "a"));
    EXPECT_FALSE(FS::move(dir / "a/b", dir / "a/b/c"));
    EXPECT_FALSE(FS::move(dir / "a/b", dir / "a/b"));
    EXPECT_FALSE(FS::move(dir / "a/x.md", dir / "missing"));
    EXPECT_TRUE(lexists(dir / "a/x.md"));

    EXPECT_EQ(show(FS::move(dir / "a/x.md", dir / "d")), dir / "d/x 2.md");
    EXPECT_EQ(fileOrMissing(dir / "d/x.md"), "staying");
    EXPECT_EQ(fileOrMissing(dir / "d/x 2.md"), "moving");
    // Folders with the same name are not merged; the moved one gets a number and both keep their
    // contents.
    EXPECT_EQ(show(FS::move(dir / "a/b", dir / "d")), dir / "d/b 2");
    EXPECT_EQ(fileOrMissing(dir / "d/b 2/c/deep.md"), "deep");
    EXPECT_EQ(fileOrMissing(dir / "d/b/other.md"), "other");
    EXPECT_FALSE(lexists(dir / "a/b"));
}

TEST(MoveTo, MakesParentFoldersAndNeverReplaces) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "x.md", "x"));
    ASSERT_TRUE(writeFile(dir / "f/in.md", "in"));
    ASSERT_TRUE(writeFile(dir / "to/a.b/keep.md", "keep"));

    EXPECT_EQ(show(FS::moveTo(dir / "x.md", dir / "new/deeper/x.md")), dir / "new/deeper/x.md");
    EXPECT_EQ(fileOrMissing(dir / "new/deeper/x.md"), "x");
    // Here the number goes before the last dot even though the item is a folder, unlike in rename,
    // where "a.b" becomes "a.b 2".
    EXPECT_EQ(show(FS::moveTo(dir / "f", dir / "to/a.b")), dir / "to/a 2.b");
    EXPECT_EQ(fileOrMissing(dir / "to/a 2.b/in.md"), "in");
    EXPECT_EQ(fileOrMissing(dir / "to/a.b/keep.md"), "keep");
    EXPECT_FALSE(FS::moveTo(dir / "gone.md", dir / "to/gone.md"));
}

// Gives each test a second file system mounted at "other" inside the temporary folder. Where
// mounting is not possible, the tests are skipped rather than failed.
class OtherFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        mount = std::make_unique<testsupport::ScratchMount>(other);
        if (!mount->ok())
            GTEST_SKIP() << "no second file system: " << mount->error();
    }
    // Releases the mount while the temporary folder around it still exists. After a failed mkdir
    // the pointer is still null, and the reset does nothing.
    void TearDown() override { mount.reset(); }

    TempDir dir;
    // Built from dir, so it must be declared after it: members are initialised in order of
    // declaration.
    std::string other = dir / "other";
    std::unique_ptr<testsupport::ScratchMount> mount;
};

TEST_F(OtherFileSystem, MovesCopyWholeItemsAndNeverReplace) {
    ASSERT_TRUE(writeFile(dir / "w/x.md", "file"));
    ASSERT_TRUE(writeFile(dir / "w/d/sub/y.md", "in a folder"));
    ASSERT_TRUE(writeFile(other + "/x.md", "already there"));

    // rename(2) cannot cross file systems, so the item has to be copied and its source removed.
    // The checks cover both halves, along with the numbering on a clash.
    EXPECT_EQ(show(FS::move(dir / "w/x.md", other)), other + "/x 2.md");
    EXPECT_EQ(fileOrMissing(other + "/x.md"), "already there");
    EXPECT_EQ(fileOrMissing(other + "/x 2.md"), "file");
    EXPECT_FALSE(lexists(dir / "w/x.md"));

    EXPECT_EQ(show(FS::moveTo(dir / "w/d", other + "/p/d")), other + "/p/d");
    EXPECT_EQ(fileOrMissing(other + "/p/d/sub/y.md"), "in a folder");
    EXPECT_FALSE(lexists(dir / "w/d"));
    // An empty source folder shows that no partial or temporary item was left behind.
    EXPECT_EQ(names(dir / "w"), std::vector<std::string>{});

    // And back: the trash of the other mount, then out of it again.
    platform::trash::Result trashed = platform::trash::moveToTrash(other + "/x 2.md");
    ASSERT_TRUE(trashed);
    // The trash folder lies on the item's own mount, so the moveTo below has to cross file systems
    // again.
    EXPECT_TRUE(trashed.path.starts_with(other + "/.Trash-"));
    EXPECT_EQ(show(FS::moveTo(trashed.path, dir / "w/x.md")), dir / "w/x.md");
    EXPECT_EQ(fileOrMissing(dir / "w/x.md"), "file");
}

TEST_F(OtherFileSystem, AFileThatCannotLeaveItsPlaceIsNotCopiedEither) {
    ASSERT_TRUE(writeFile(other + "/locked/x.md", "stays"));
    // Read-only still allows the file to be read but not removed, so a copy could succeed while
    // the move cannot. The leading colons are needed because the fixture has a member called
    // mount.
    ASSERT_EQ(::mount(nullptr, other.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(FS::move(other + "/locked/x.md", dir.path()));
    EXPECT_EQ(fileOrMissing(other + "/locked/x.md"), "stays");
    // A copy left here would leave the file in both places after a move that reported failure.
    EXPECT_FALSE(lexists(dir / "x.md"));
    // Makes the mount writable again. The checks above use EXPECT, which does not return early, so
    // this line runs even when one of them fails.
    ASSERT_EQ(::mount(nullptr, other.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
}

}  // namespace
