/*
 * Checks that side data follows a document when the document or its folder is renamed. The tests
 * plant documents and side files, rename on disk through the fixture's move, which then calls
 * FS::moveBookkeeping, and look at where the side files ended up. Inside a project a side file
 * sits in the project's mirror folder at the document's relative path; outside one it sits in
 * LocalIndex's directory under the document's id. Contents such as "A" are not JSON, so finding
 * them again shows the bytes were carried over whole. The last two tests rename nothing and check
 * only that older data is taken in.
 */
#include "store/side_move.h"

#include "store/local_index.h"
#include "store/metadir.h"
#include "store/root.h"
#include "store/side.h"
#include "store/support.h"
#include "tests/support/writing_folder_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using json = nlohmann::json;
using namespace testsupport;
namespace fs = std::filesystem;

// The writing folder w, and x outside any project.
class SideMoveTest : public WritingFolderTest {
protected:
    // Renames on disk, then lets the side data follow.
    void move(const std::string& from, const std::string& to) {
        // fs::rename creates no folders, and targets such as sub/c.md need one. The disk rename
        // goes first, so moveBookkeeping runs when the document is already at its new path.
        fs::create_directories(fs::path(to).parent_path());
        fs::rename(from, to);
        FS::moveBookkeeping(from, to);
    }

    // A document with "elsewhere" data in the older per-kind store.
    static void documentWithOlderData(const std::string& path) {
        // A failed ASSERT here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(writeFile(path, "a"));
        ASSERT_TRUE(writeFile(FS::legacySideURL("elsewhere", path), R"([{"id":"e","time":1}])"));
    }

    // Passing false looks the id up without creating one, so asking cannot change what is being
    // tested. Without an id the placeholder text makes the comparison fail legibly.
    std::string localSide(const std::string& path) {
        std::optional<std::string> id = LocalIndex::idFor(path, false);
        return id ? LocalIndex::localDir() + "/" + *id + ".json" : "<no identity>";
    }

    TempDir x;
};

TEST_F(SideMoveTest, FolderRenameInsideTheProjectMovesItsMirror) {
    ASSERT_TRUE(writeFile(w / "d/a.md", "a"));
    ASSERT_TRUE(writeFile(w / ".noravi/d/a.md.json", R"({"v":1})"));
    // A sync copy of the same side file: it must travel with the mirror, still unmerged.
    ASSERT_TRUE(writeFile(w / ".noravi/d/a.md 2.json", R"({"v":1})"));
    move(w / "d", w / "e");
    EXPECT_EQ(fileOrMissing(w / ".noravi/e/a.md.json"), R"({"v":1})");
    EXPECT_TRUE(fs::exists(w / ".noravi/e/a.md 2.json"));
    EXPECT_FALSE(fs::exists(w / ".noravi/d"));

    // The mirror of the destination exists already: nothing moves.
    ASSERT_TRUE(writeFile(w / "f/b.md", "b"));
    ASSERT_TRUE(writeFile(w / ".noravi/f/b.md.json", "F"));
    ASSERT_TRUE(writeFile(w / ".noravi/g/keep.json", "G"));
    // Only the mirror of g exists, not the folder g itself, so the disk rename succeeds while the
    // side data of f stays under its old name.
    move(w / "f", w / "g");
    EXPECT_EQ(fileOrMissing(w / ".noravi/f/b.md.json"), "F");
    EXPECT_EQ(fileOrMissing(w / ".noravi/g/keep.json"), "G");
}

TEST_F(SideMoveTest, FileRenameNeverOverwrites) {
    ASSERT_TRUE(writeFile(w / "a.md", "a"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md.json", "A"));
    ASSERT_TRUE(writeFile(w / ".noravi/b.md.json", "B"));
    // No document b.md exists, yet its side file is left over and wins; "A" stays at the old path.
    move(w / "a.md", w / "b.md");
    EXPECT_EQ(fileOrMissing(w / ".noravi/a.md.json"), "A");
    EXPECT_EQ(fileOrMissing(w / ".noravi/b.md.json"), "B");

    // Now b.md owns "B", and its target mirror folder sub has to be created on the way.
    move(w / "b.md", w / "sub/c.md");
    EXPECT_EQ(fileOrMissing(w / ".noravi/sub/c.md.json"), "B");
    EXPECT_FALSE(fs::exists(w / ".noravi/b.md.json"));
}

TEST_F(SideMoveTest, OlderDataOfTheOldPathTravelsToo) {
    ASSERT_NO_FATAL_FAILURE(documentWithOlderData(w / "a.md"));
    move(w / "a.md", w / "b.md");
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md.json"));
    // The planted entry had no mtime; taking it in fills mtime from time, hence 1 for both.
    EXPECT_EQ(FS::readJSONObject(w / ".noravi/b.md.json")["elsewhere"],
              json::parse(R"([{"id":"e","mtime":1,"time":1}])"));

    // Documents in a renamed folder: older data lands in their new side files.
    ASSERT_TRUE(writeFile(w / "d/n.md", "n"));
    // The older store is looked up by document path, so this is planted under d/ before the
    // rename. The plain string "p" becomes an object with a text field.
    ASSERT_TRUE(writeFile(FS::legacySideURL("provenance", w / "d/n.md"), R"(["p"])"));
    move(w / "d", w / "e");
    EXPECT_EQ(FS::readJSONObject(w / ".noravi/e/n.md.json")["provenance"][0]["text"], "p");
}

TEST_F(SideMoveTest, OutOfTheProjectAndBack) {
    ASSERT_TRUE(writeFile(w / "a.md", "a"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md.json", R"({"name":"manual","v":1})"));

    move(w / "a.md", x / "a.md");
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md.json"));
    EXPECT_EQ(fileOrMissing(localSide(x / "a.md")), R"({"name":"manual","v":1})");
    EXPECT_EQ(FS::sideGet("name", x / "a.md"), "manual");

    // Taken before the move back: afterwards the document has no id and the path could no longer
    // be worked out.
    const std::string local = localSide(x / "a.md");
    move(x / "a.md", w / "a.md");
    EXPECT_EQ(fileOrMissing(w / ".noravi/a.md.json"), R"({"name":"manual","v":1})");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(LocalIndex::idFor(x / "a.md", false));
}

TEST_F(SideMoveTest, OutsideAnyProjectOnlyTheIndexEntryMoves) {
    ASSERT_TRUE(writeFile(x / "a.md", "a"));
    // Setting a value is what gives a.md its id and its local side file.
    FS::sideSet("name", x / "a.md", json("manual"));
    const std::string side = localSide(x / "a.md");
    move(x / "a.md", x / "b.md");
    // The local side file is named by id, not by path, so the same file now serves b.md.
    EXPECT_EQ(localSide(x / "b.md"), side);
    EXPECT_EQ(fileOrMissing(side), R"({"name":"manual","v":1})");

    // old equal to new refreshes the entry and moves nothing.
    FS::moveBookkeeping(x / "b.md", x / "b.md");
    EXPECT_EQ(localSide(x / "b.md"), side);
}

TEST_F(SideMoveTest, FolderOutOfTheProject) {
    ASSERT_TRUE(writeFile(w / "d/a.md", "a"));
    ASSERT_TRUE(writeFile(w / "d/s/b.md", "b"));
    ASSERT_TRUE(writeFile(w / "d/c.txt", "c"));
    ASSERT_TRUE(writeFile(w / ".noravi/d/a.md.json", "A"));
    ASSERT_TRUE(writeFile(w / ".noravi/d/s/b.md.json", "B"));
    // Matches no document in d, so nothing claims it and it stays behind, while the side files of
    // a.md and s/b.md each move to a local file of their own.
    ASSERT_TRUE(writeFile(w / ".noravi/d/other.json", "O"));

    move(w / "d", x / "d");
    EXPECT_EQ(fileOrMissing(localSide(x / "d/a.md")), "A");
    EXPECT_EQ(fileOrMissing(localSide(x / "d/s/b.md")), "B");
    EXPECT_EQ(fileOrMissing(w / ".noravi/d/other.json"), "O");
    EXPECT_FALSE(fs::exists(w / ".noravi/d/a.md.json"));
}

TEST_F(SideMoveTest, FolderWithoutDocumentsBetweenProjectsChangesNothing) {
    fs::create_directories(x / "p/.noravi");
    fs::create_directories(w / "d");
    ASSERT_TRUE(writeFile(w / ".noravi/d/stray.json", "S"));
    // Both ends lie in projects, but side data crosses between them document by document. With no
    // document in d, the stray file stays and no mirror is created in p.
    move(w / "d", x / "p/d");
    EXPECT_EQ(fileOrMissing(w / ".noravi/d/stray.json"), "S");
    EXPECT_FALSE(fs::exists(x / "p/.noravi/d"));
}

TEST_F(SideMoveTest, BetweenTwoProjects) {
    // A .orvan folder marks a project just as .noravi does, and the side file goes into whichever
    // the project has, at the path relative to p: q/a.md.json.
    fs::create_directories(x / "p/.orvan");
    ASSERT_TRUE(writeFile(w / "a.md", "a"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md.json", "A"));
    move(w / "a.md", x / "p/q/a.md");
    EXPECT_EQ(fileOrMissing(x / "p/.orvan/q/a.md.json"), "A");
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md.json"));
}

TEST_F(SideMoveTest, SameOldAndNewInsideAProjectOnlyMigrates) {
    ASSERT_NO_FATAL_FAILURE(documentWithOlderData(w / "a.md"));
    // Equal paths move nothing, but the older data still lands in the side file.
    FS::moveBookkeeping(w / "a.md", w / "a.md");
    EXPECT_TRUE(FS::readJSONObject(w / ".noravi/a.md.json").contains("elsewhere"));
}

TEST_F(SideMoveTest, TreeMigration) {
    ASSERT_TRUE(writeFile(w / "s/a.md", "a"));
    ASSERT_TRUE(writeFile(w / "b.md", "b"));
    ASSERT_TRUE(writeFile(w / ".noravi/b.md.json", R"({"v":1})"));
    ASSERT_TRUE(writeFile(FS::legacySideURL("provenance", w / "s/a.md"), R"(["p"])"));
    ASSERT_TRUE(writeFile(FS::legacySideURL("provenance", w / "b.md"), R"(["q"])"));
    // Only s/a.md gains a side file. b.md already has one, so its older "q" is left out and the
    // file keeps its exact bytes.
    FS::migrateSideInTree(w.path());
    EXPECT_EQ(FS::readJSONObject(w / ".noravi/s/a.md.json")["provenance"][0]["text"], "p");
    EXPECT_EQ(fileOrMissing(w / ".noravi/b.md.json"), R"({"v":1})");
}

}  // namespace
