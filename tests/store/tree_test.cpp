/*
 * Checks FS::folderTree, which lists a folder's Markdown files and subfolders as JSON and sums up
 * what it found in a 64-bit signature. The tests build small trees in a temporary folder, set
 * modification times to fixed values, and compare the listing, or the signature before and after a
 * change. The second argument chooses between a full listing and a walk for the signature alone;
 * both must give the same number for the same tree. The later tests cover adjusting a signature
 * without a rescan, the part pins files play in it, and which names count as Markdown.
 */
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/root.h"
#include "store/tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

using nlohmann::json;
using testsupport::setMTime;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A set makes the checks independent of listing order, but it also hides a name listed twice.
std::set<std::string> names(const json& nodes) {
    std::set<std::string> out;
    for (const json& n : nodes)
        out.insert(n["name"].get<std::string>());
    return out;
}

// The result points into nodes, so the listing must outlive it. It is null when no node has that
// name.
const json* child(const json& nodes, const std::string& name) {
    for (const json& n : nodes)
        if (n["name"] == name)
            return &n;
    return nullptr;
}

std::int64_t sigOnly(const std::string& folder) {
    return FS::folderTree(folder, false).signature;
}

class FolderTree : public ::testing::Test {
protected:
    // The root is shared by the whole process and its pins file counts in signatures, so one left
    // set by a test could change the numbers in the next.
    void TearDown() override { FS::setRoot(""); }
    TempDir t;
};

TEST_F(FolderTree, ListsMarkdownOnlyAndSkipsHidden) {
    writeFile(t / "a.md", "a");
    writeFile(t / "b.txt", "b");
    writeFile(t / ".hidden.md", "h");
    writeFile(t / "C.MarkDown", "c");
    writeFile(t / ".noravi/pins.json", "{}");
    // A quarter of a second is exact in a double, so the fraction can be compared without rounding
    // trouble.
    setMTime(t / "a.md", 1700000000.25);
    FS::TreeListing l = FS::folderTree(t.path(), true);
    ASSERT_EQ(names(l.tree), (std::set<std::string>{"a.md", "C.MarkDown"}));
    const json& a = *child(l.tree, "a.md");
    EXPECT_EQ(a["path"], t.path() + "/a.md");
    EXPECT_EQ(a["dir"], false);
    EXPECT_DOUBLE_EQ(a["mtime"].get<double>(), 1700000000.25);
    EXPECT_TRUE(a["ctime"].is_number());
    EXPECT_FALSE(a.contains("children"));
}

TEST_F(FolderTree, PathKeepsTheFolderAsGiven) {
    writeFile(t / "sub/a.md", "a");
    // Paths are the given text plus "/" and the name, with nothing normalised: a folder passed as
    // T//./ lists sub as T//.//sub.
    std::string given = t.path() + "//./";
    FS::TreeListing l = FS::folderTree(given, true);
    ASSERT_EQ(l.tree.size(), 1u);
    EXPECT_EQ(l.tree[0]["path"], given + "/sub");
    EXPECT_EQ(l.tree[0]["children"][0]["path"], given + "/sub/a.md");
}

// The special names match by exact case: node_modules is skipped with its Markdown, while
// Node_Modules is listed. A folder called assets is dropped when nothing in it is listed, so pics
// comes out empty since its assets holds only a PNG, but notes keeps its assets for keep.md.
// Assets and empty are listed although they have no children.
TEST_F(FolderTree, SpecialFolders) {
    writeFile(t / "node_modules/x.md", "x");
    writeFile(t / "Node_Modules/y.md", "y");
    ASSERT_TRUE(FS::makeDirs(t / "assets"));
    writeFile(t / "pics/assets/p.png", "png");
    writeFile(t / "notes/assets/keep.md", "k");
    writeFile(t / "Assets/.keep", "");
    ASSERT_TRUE(FS::makeDirs(t / "empty"));
    // With nothing below it, a folder reports its own modification time, so it is set here to a
    // known value.
    setMTime(t / "empty", 1600000000);
    FS::TreeListing l = FS::folderTree(t.path(), true);
    EXPECT_EQ(names(l.tree), (std::set<std::string>{"Node_Modules", "pics", "notes", "Assets", "empty"}));
    EXPECT_TRUE(child(l.tree, "pics")->at("children").empty());
    const json& notes = *child(l.tree, "notes");
    ASSERT_EQ(notes["children"].size(), 1u);
    EXPECT_EQ(notes["children"][0]["name"], "assets");
    EXPECT_EQ(notes["children"][0]["children"][0]["name"], "keep.md");
    const json& empty = *child(l.tree, "empty");
    EXPECT_EQ(empty["dir"], true);
    EXPECT_TRUE(empty["children"].empty());
    EXPECT_DOUBLE_EQ(empty["mtime"].get<double>(), 1600000000);
    // The signature-only walk must decide "childless assets" the same way.
    EXPECT_EQ(sigOnly(t.path()), l.signature);
}

TEST_F(FolderTree, FolderMTimeIsNewestBelow) {
    writeFile(t / "a/b/c/deep.md", "d");
    writeFile(t / "a/old.md", "o");
    setMTime(t / "a/b/c/deep.md", 1800000000);
    setMTime(t / "a/old.md", 1500000000);
    // Set after the files are written, as creating an entry updates its folder's time. The newest
    // time wins at each level: 1800000000 from deep.md beats 1500000000 from old.md and the
    // 1400000000 of a itself.
    setMTime(t / "a", 1400000000);
    FS::TreeListing l = FS::folderTree(t.path(), true);
    const json& a = *child(l.tree, "a");
    EXPECT_DOUBLE_EQ(a["mtime"].get<double>(), 1800000000);
    EXPECT_DOUBLE_EQ(child(a["children"], "b")->at("mtime").get<double>(), 1800000000);
}

TEST_F(FolderTree, LinksDoNotLoopAndAreNotEntered) {
    writeFile(t / "sub/a.md", "a");
    // This link leads back to the top, so following it would never end. Links to folders are left
    // out altogether, while link.md, a link to a file, is listed like a file.
    ASSERT_EQ(::symlink(t.path().c_str(), (t / "sub/up").c_str()), 0);
    ASSERT_EQ(::symlink((t / "sub").c_str(), (t / "again").c_str()), 0);
    ASSERT_EQ(::symlink((t / "sub/a.md").c_str(), (t / "link.md").c_str()), 0);
    FS::TreeListing l = FS::folderTree(t.path(), true);
    EXPECT_EQ(names(l.tree), (std::set<std::string>{"sub", "link.md"}));
    EXPECT_EQ(names(child(l.tree, "sub")->at("children")), (std::set<std::string>{"a.md"}));
}

TEST_F(FolderTree, MissingFoldersAndNamesThatAreNotUTF8) {
    EXPECT_TRUE(FS::folderTree(t / "missing", true).tree.empty());
    // A missing folder is no error: it gives an empty list and the signature 0.
    EXPECT_EQ(FS::folderTree(t / "missing", true).signature, 0);
    writeFile(t / "ok.md", "x");
    // Listed with its own bytes; the bridge carries it to the page.
    writeFile(t.path() + "/bad\xff.md", "x");
    // In UTF-8 the byte \xe9 opens a three-byte sequence, so a j after it is invalid. As a folder
    // name it must also survive in the paths of its children.
    writeFile(t.path() + "/d\xe9j\xe0/in.md", "x");
    const FS::TreeListing l = FS::folderTree(t.path(), true);
    // Names are compared as raw strings; by default nlohmann's dump throws on bytes that are not
    // UTF-8.
    EXPECT_EQ(names(l.tree), (std::set<std::string>{"ok.md", "bad\xff.md", "d\xe9j\xe0"}));
    EXPECT_EQ(child(l.tree, "d\xe9j\xe0")->at("children")[0]["path"], t.path() + "/d\xe9j\xe0/in.md");
}

TEST_F(FolderTree, SignatureFollowsListedChangesOnly) {
    writeFile(t / "a.md", "a");
    writeFile(t / "b.txt", "b");
    writeFile(t / "sub/c.md", "c");
    const std::int64_t s0 = FS::folderTree(t.path(), true).signature;
    EXPECT_EQ(sigOnly(t.path()), s0);

    setMTime(t / "b.txt", 1234567890);
    EXPECT_EQ(sigOnly(t.path()), s0) << "a non-Markdown file is not listed";

    setMTime(t / "a.md", 1234567890.5);
    const std::int64_t s1 = sigOnly(t.path());
    EXPECT_NE(s1, s0);

    // A rename leaves the file's own modification time alone, so file times by themselves would
    // not show this change.
    ASSERT_EQ(::rename((t / "sub/c.md").c_str(), (t / "sub/d.md").c_str()), 0);
    EXPECT_NE(sigOnly(t.path()), s1);
}

TEST_F(FolderTree, SaveAdjustmentMatchesRescan) {
    writeFile(t / "a.md", "a");
    setMTime(t / "a.md", 1700000000.5);
    const std::int64_t before = sigOnly(t.path());
    setMTime(t / "a.md", 1700000100.75);
    // Swaps one document's term for another, leaving the rest of the sum as it was: before +
    // term(…100.75) - term(…000.5). After a save this equals a rescan, provided the old time
    // passed in is the one the earlier signature was built with.
    std::int64_t adjusted = FS::sigSub(FS::sigAdd(before, FS::docSigTerm(t / "a.md", 1700000100.75)),
                                       FS::docSigTerm(t / "a.md", 1700000000.5));
    EXPECT_EQ(adjusted, sigOnly(t.path()));
}

TEST_F(FolderTree, PinsFilesCount) {
    writeFile(t / "w/a.md", "a");
    writeFile(t / "w/sub/b.md", "b");
    // The writing folder is w but the listed folder is w/sub, so two different pins files are in
    // play.
    FS::setRoot(t / "w");
    json pins = {{"v", 1}, {"pins", {"a.md"}}};
    ASSERT_TRUE(FS::writeJSONIfChanged(pins, t / "w/sub/.noravi/pins.json"));
    ASSERT_TRUE(FS::writeJSONIfChanged(pins, t / "w/.noravi/pins.json"));
    // Taken after both pins files exist, so creating them is not counted as a change.
    const std::int64_t s0 = sigOnly(t / "w/sub");

    // The same bytes again: the file is not touched, the signature stays.
    ASSERT_TRUE(FS::writeJSONIfChanged(pins, t / "w/sub/.noravi/pins.json"));
    EXPECT_EQ(sigOnly(t / "w/sub"), s0);

    // The listed folder's own pins file and the writing folder's both count.
    setMTime(t / "w/sub/.noravi/pins.json", 1700000000.123);
    const std::int64_t s1 = sigOnly(t / "w/sub");
    EXPECT_NE(s1, s0);
    // Nothing under w/sub changes here, so the new signature can come only from the writing
    // folder's pins file.
    setMTime(t / "w/.noravi/pins.json", 1700000000.456);
    EXPECT_NE(sigOnly(t / "w/sub"), s1);
}

TEST(MarkdownName, Table) {
    struct Case {
        const char* name;
        bool md;
    } cases[] = {
        {"a.md", true},         {"A.MD", true},       {"x.markdown", true}, {"x.MarkDown", true},
        {".md", true},          {"a.mdx", false},     {"a.txt", false},     {"md", false},
        {"a.mar\u212Adown", true},  // Kelvin sign lowercases to k
        {"\u00e9t\u00e9.md", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::isMarkdownName(c.name), c.md) << c.name;
}

}  // namespace
