/*
 * Checks the two pin lists and how entries travel between them. Documents inside the writing
 * folder are pinned in that folder's own pins.json by relative path; those outside go to a global
 * pins.json with an absolute path and a mark. The read functions return the stored entries, while
 * folderPins and globalPins return only those fit to show, as full paths. After a rename on disk,
 * pinsFollowMove rewrites entries or hands them to the other list, depending on which side of the
 * writing folder each path lies.
 */
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

using nlohmann::json;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Strings = std::vector<std::string>;

// Gives each test a writing folder "w" and a folder "out" beside it. The root must be set before
// any pin call, because it decides which list a path belongs to.
class Pins : public ::testing::Test {
protected:
    void SetUp() override {
        // The global list lives in the support folder and not in the temporary one, so it is
        // deleted before and after each test; otherwise pins would leak from one test into the
        // next.
        std::remove(globalFile().c_str());
        w = t / "w";
        out = t / "out";
        FS::makeDirs(w);
        FS::makeDirs(out);
        FS::setRoot(w);
    }
    void TearDown() override {
        FS::setRoot("");
        std::remove(globalFile().c_str());
    }
    static std::string globalFile() { return FS::supportDir() + "/pins.json"; }
    std::string folderFile() const { return w + "/.noravi/pins.json"; }
    void doc(const std::string& path) { ASSERT_TRUE(writeFile(path, "text")); }
    // A missing or unreadable file gives a null value, which differs from any expected object, so
    // the comparison fails cleanly.
    json fileJSON(const std::string& path) {
        std::optional<json> v = FS::readJSON(path);
        return v ? *v : json();
    }
    // Lists the stored paths, including entries that globalPins would hide.
    Strings globalPaths() {
        Strings out;
        for (const FS::GlobalPin& p : FS::readGlobalPins())
            out.push_back(p.at("path"));
        return out;
    }

    TempDir t;
    std::string w, out;
};

TEST_F(Pins, FolderPinCreatesMetaDirAndUnpinKeepsFile) {
    doc(w + "/a.md");
    FS::setPinned(w + "/b.md", false);
    EXPECT_FALSE(FS::exists(w + "/.noravi")) << "unpinning with no pins file writes nothing";

    FS::setPinned(w + "/a.md", true);
    EXPECT_EQ(fileJSON(folderFile()), json({{"v", 1}, {"pins", {"a.md"}}}));
    std::string bytes;
    testsupport::readFile(folderFile(), bytes);
    // The bytes are compared as well because a parsed comparison ignores key order: "pins" has to
    // come before "v".
    EXPECT_EQ(bytes, R"({"pins":["a.md"],"v":1})");
    EXPECT_EQ(FS::folderPins(w), Strings{w + "/a.md"});

    FS::setPinned(w + "/a.md", false);
    EXPECT_EQ(fileJSON(folderFile()), json({{"v", 1}, {"pins", json::array()}}));
}

TEST_F(Pins, PinAgainMovesToEndAndDropsStaleEntries) {
    doc(w + "/a.md");
    doc(w + "/sub/b.md");
    // The list holds a missing file and "a.md" twice. Showing it skips both extras without
    // rewriting the file. Pinning "a.md" again then removes its two entries and the missing one
    // and appends it, leaving "sub/b.md", "a.md".
    FS::writeFolderPins({"a.md", "gone.md", "sub/b.md", "a.md"}, w);
    EXPECT_EQ(FS::folderPins(w), (Strings{w + "/a.md", w + "/sub/b.md"}));
    FS::setPinned(w + "/a.md", true);
    EXPECT_EQ(FS::readFolderPins(w), (Strings{"sub/b.md", "a.md"}));
}

TEST_F(Pins, FolderEntriesMustStayInside) {
    doc(w + "/a.md");
    doc(out + "/secret.md");
    doc(w + "/sub/c.md");
    // The secret file exists, so its two entries must be dropped for pointing outside and not for
    // being missing. Whatever becomes of the odd spellings of "a.md" and "sub/c.md", each file may
    // show only once.
    FS::writeFolderPins({"../out/secret.md", "/etc/x.md", "./a.md", "sub//c.md", "sub/../a.md",
                         "a.md", t.path() + "/out/secret.md", "sub/c.md"},
                        w);
    EXPECT_EQ(FS::folderPins(w), (Strings{w + "/a.md", w + "/sub/c.md"}));
    EXPECT_FALSE(FS::isSafePinEntry("", w));
    EXPECT_FALSE(FS::isSafePinEntry("a/", w));
    EXPECT_TRUE(FS::isSafePinEntry("a b/c.md", w));

    // Moving a folder out of the writing folder carries only safe entries
    // along into the global list.
    FS::makeDirs(w + "/sub");
    FS::writeFolderPins({"sub/c.md", "sub/../../../etc/passwd.md"}, w);
    FS::pinsFollowMove(w + "/sub", out + "/sub");
    EXPECT_EQ(globalPaths(), Strings{out + "/sub/c.md"});
    // This entry starts with "sub/" as text but climbs out of the folder, so it is neither carried
    // into the global list nor deleted.
    EXPECT_EQ(FS::readFolderPins(w), Strings{"sub/../../../etc/passwd.md"});
}

TEST_F(Pins, MalformedFilesReadEmptyAndStayUntouched) {
    // Broken text, a wrong top-level type, "pins" as a string, one number among the entries, and
    // no "pins" at all. A single bad element empties the whole result: the good "a.md" beside the
    // 3 is not returned.
    const char* bad[] = {"not json", "[]", R"({"pins": "a.md"})", R"({"pins": ["a.md", 3]})", R"({"v": 1})"};
    for (const char* text : bad) {
        writeFile(folderFile(), text);
        EXPECT_TRUE(FS::readFolderPins(w).empty()) << text;
        EXPECT_TRUE(FS::folderPins(w).empty()) << text;
        std::string bytes;
        testsupport::readFile(folderFile(), bytes);
        EXPECT_EQ(bytes, text);
    }
    const char* badGlobal[] = {"{", R"({"pins": [{"path": 1}]})", R"({"pins": ["x"]})"};
    for (const char* text : badGlobal) {
        writeFile(globalFile(), text);
        EXPECT_TRUE(FS::readGlobalPins().empty()) << text;
        EXPECT_TRUE(FS::globalPins().empty()) << text;
    }
}

TEST_F(Pins, GlobalPinFollowsMovedFile) {
    doc(out + "/docs/a.md");
    FS::setPinned(out + "/docs/a.md", true);
    std::vector<FS::GlobalPin> before = FS::readGlobalPins();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_FALSE(before[0]["mark"].empty());
    EXPECT_EQ(FS::globalPins(), Strings{out + "/docs/a.md"});

    ASSERT_EQ(::rename((out + "/docs/a.md").c_str(), (out + "/docs/renamed.md").c_str()), 0);
    // Listing is not a pure read: globalPins finds the renamed file and stores its new path, which
    // the next readGlobalPins shows.
    EXPECT_EQ(FS::globalPins(), Strings{out + "/docs/renamed.md"});
    std::vector<FS::GlobalPin> after = FS::readGlobalPins();
    EXPECT_EQ(after[0]["path"], out + "/docs/renamed.md");
    EXPECT_EQ(after[0]["mark"], before[0]["mark"]) << "the old mark stays";
}

TEST_F(Pins, GlobalPinInTrashOrInsideWritingFolderIsHidden) {
    doc(out + "/docs/a.md");
    FS::setPinned(out + "/docs/a.md", true);
    FS::makeDirs(out + "/docs/.Trash");
    // The file can be found again, but only in the trash. It is then hidden, and the stored path
    // must not be changed to the trash location.
    ASSERT_EQ(::rename((out + "/docs/a.md").c_str(), (out + "/docs/.Trash/a.md").c_str()), 0);
    EXPECT_TRUE(FS::globalPins().empty());
    EXPECT_EQ(globalPaths(), Strings{out + "/docs/a.md"}) << "entry left unchanged";

    doc(w + "/in.md");
    // One entry lies inside the writing folder, one is not a .md file and one has no path. The
    // first two files both exist when the list is read, so they are hidden for what they are and
    // not for being missing.
    FS::writeGlobalPins({{{"path", w + "/in.md"}, {"mark", ""}},
                         {{"path", out + "/x.txt"}, {"mark", ""}},
                         {{"mark", ""}}});
    doc(out + "/x.txt");
    EXPECT_TRUE(FS::globalPins().empty());
}

TEST_F(Pins, DuplicateGlobalEntriesShowOnce) {
    doc(out + "/a.md");
    FS::writeGlobalPins({{{"path", out + "/a.md"}, {"mark", ""}},
                         {{"path", out + "/./a.md"}, {"mark", ""}},
                         {{"path", out + "/a.md"}, {"mark", ""}}});
    EXPECT_EQ(FS::globalPins(), Strings{out + "/a.md"});
    FS::setPinned(out + "/a.md", false);
    EXPECT_TRUE(FS::readGlobalPins().empty()) << "every entry for the same file goes";
}

TEST_F(Pins, RenameFolderInsideWritingFolder) {
    // "notes2/c.md" shares its first letters with "notes" but is another folder, so matching has
    // to stop at a slash. An entry equal to the folder itself is renamed too. No such files exist,
    // so this works on the stored text alone.
    FS::writeFolderPins({"notes/a.md", "notes/sub/b.md", "notes2/c.md", "notes"}, w);
    FS::pinsFollowMove(w + "/notes", w + "/essays");
    EXPECT_EQ(FS::readFolderPins(w), (Strings{"essays/a.md", "essays/sub/b.md", "notes2/c.md", "essays"}));
}

TEST_F(Pins, MoveOutAndBackIn) {
    doc(w + "/a.md");
    doc(w + "/b.md");
    FS::setPinned(w + "/b.md", true);
    FS::setPinned(w + "/a.md", true);

    ASSERT_EQ(::rename((w + "/a.md").c_str(), (out + "/a.md").c_str()), 0);
    // Called after the rename on disk, with the file already in its new place; the new global
    // entry comes out with a mark filled in.
    FS::pinsFollowMove(w + "/a.md", out + "/a.md");
    EXPECT_EQ(FS::readFolderPins(w), Strings{"b.md"});
    std::vector<FS::GlobalPin> global = FS::readGlobalPins();
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0]["path"], out + "/a.md");
    EXPECT_FALSE(global[0]["mark"].empty());

    ASSERT_EQ(::rename((out + "/a.md").c_str(), (w + "/back.md").c_str()), 0);
    FS::pinsFollowMove(out + "/a.md", w + "/back.md");
    EXPECT_TRUE(FS::readGlobalPins().empty());
    // A pin that comes back is appended at the end and takes the new name.
    EXPECT_EQ(FS::readFolderPins(w), (Strings{"b.md", "back.md"}));
}

TEST_F(Pins, RemovalDropsPinsBelow) {
    FS::writeFolderPins({"f/a.md", "f/g/b.md", "fx.md"}, w);
    // An empty destination means the folder was removed. Entries below "f" go at any depth, while
    // "fx.md" stays.
    FS::pinsFollowMove(w + "/f", "");
    EXPECT_EQ(FS::readFolderPins(w), Strings{"fx.md"});

    FS::writeGlobalPins({{{"path", out + "/f/a.md"}, {"mark", ""}}, {{"path", out + "/fx.md"}, {"mark", ""}}});
    FS::pinsFollowMove(out + "/f", "");
    EXPECT_EQ(globalPaths(), Strings{out + "/fx.md"});
}

}  // namespace
