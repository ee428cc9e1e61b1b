/*
 * Checks the folder-level storage helpers: which metadata folder name is picked, which project
 * root a document belongs to, and how JSON and plain files are written and read back. All but the
 * JSON byte test work on real files below a temporary folder, building a small tree first and
 * comparing the answers with literal paths, bytes or error codes. The root set through FS::setRoot
 * outlives a test body, so the test that sets it ends by putting back the empty string.
 */
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/root.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

using testsupport::TempDir;

namespace {

TEST(MetaDirName, Table) {
    TempDir t;
    auto dir = [&](const std::string& rel) { ASSERT_TRUE(FS::makeDirs(t / rel)); };
    dir("both/.noravi");
    dir("both/.orvan");
    dir("old/.orvan");
    // A plain file under either name does not count as a metadata folder. In "fileNew" the old
    // folder therefore wins, and in "fileOld" the answer falls back to ".noravi", as it does where
    // nothing exists.
    ASSERT_TRUE(testsupport::writeFile(t / "fileNew/.noravi", ""));
    dir("fileNew/.orvan");
    ASSERT_TRUE(testsupport::writeFile(t / "fileOld/.orvan", ""));
    dir("none");
    EXPECT_EQ(FS::metaDirName(t / "both"), ".noravi");
    EXPECT_EQ(FS::metaDirName(t / "old"), ".orvan");
    EXPECT_EQ(FS::metaDirName(t / "fileNew"), ".orvan");
    EXPECT_EQ(FS::metaDirName(t / "fileOld"), ".noravi");
    EXPECT_EQ(FS::metaDirName(t / "none"), ".noravi");
}

TEST(ProjectRoot, WritingFolderThenNearestMetaDir) {
    TempDir t;
    // The trailing slash must not show up in the answers: the expected root is "home" without it.
    // "home" is never created here, so the writing folder counts as a root without being on disk.
    FS::setRoot(t.path() + "/home/");
    ASSERT_TRUE(FS::makeDirs(t / "p/.orvan"));
    ASSERT_TRUE(FS::makeDirs(t / "p/q"));
    EXPECT_EQ(FS::projectRoot(t / "home/sub/a.md"), t / "home");
    EXPECT_EQ(FS::projectRoot(t / "p/q/r.md"), t / "p");
    EXPECT_EQ(FS::projectRoot(t / "x/y.md"), std::nullopt);
    // A folder is never its own project root.
    EXPECT_EQ(FS::projectRoot(t / "p"), std::nullopt);
    FS::setRoot("");
    EXPECT_EQ(FS::root(), "");
}

TEST(JSONBytes, SortedCompactEscapedIntegersKept) {
    auto v = nlohmann::json::parse(R"({"b": 5, "a": "x/y", "c": [1.5, true, null], "d": {"z": 1, "e": 2}})");
    EXPECT_EQ(FS::jsonBytes(v), R"({"a":"x\/y","b":5,"c":[1.5,true,null],"d":{"e":2,"z":1}})");
    // JSON has no infinity and the library's own dump would write null, so jsonBytes has to refuse
    // the value itself.
    nlohmann::json bad = {{"n", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(FS::jsonBytes(bad), std::nullopt);
    // Invalid UTF-8 does not crash the writer.
    nlohmann::json broken = {{"k", std::string("a\xff")}};
    EXPECT_TRUE(FS::jsonBytes(broken).has_value());
}

TEST(WriteJSONIfChanged, CreatesParentsAndLeavesEqualFileAlone) {
    TempDir t;
    const std::string file = t / "f/.noravi/pins.json";
    nlohmann::json v = {{"pins", {"/a/b.md"}}};
    ASSERT_TRUE(FS::writeJSONIfChanged(v, file));
    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(file, bytes));
    EXPECT_EQ(bytes, R"({"pins":["\/a\/b.md"]})");

    // Setting the time back to second 1000 makes a rewrite visible, since any real write would
    // move it to the present. Equal content must leave 1000 standing; the added pin must not.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    ASSERT_TRUE(FS::writeJSONIfChanged(v, file));
    EXPECT_EQ(FS::mtime(file), 1000.0);
    v["pins"].push_back("/c.md");
    ASSERT_TRUE(FS::writeJSONIfChanged(v, file));
    EXPECT_GT(FS::mtime(file), 1000.0);
}

TEST(ReadJSON, StrictShapes) {
    TempDir t;
    // The flag tells whether members come back. A valid array, cut-off text, an empty file and
    // invalid UTF-8 all give an empty object, never null or an exception.
    const std::pair<const char*, bool> cases[] = {
        {R"({"a":1})", true}, {"[1,2]", false}, {"{\"a\":", false}, {"", false}, {"{\"a\":\"\xff\"}", false},
    };
    for (auto [text, isObject] : cases) {
        ASSERT_TRUE(testsupport::writeFile(t / "x.json", text));
        nlohmann::json v = FS::readJSONObject(t / "x.json");
        EXPECT_TRUE(v.is_object());
        EXPECT_EQ(!v.empty(), isObject) << text;
    }
    EXPECT_TRUE(FS::readJSONObject(t / "missing.json").empty());
    EXPECT_TRUE(FS::readJSONObject(t.path()).empty());
}

TEST(FileIO, AtomicWriteReplacesAndUsesUmask) {
    TempDir t;
    const std::string file = t / "a.txt";
    ASSERT_EQ(FS::writeAtomic(file, "one"), 0);
    ASSERT_EQ(FS::writeAtomic(file, "two"), 0);
    EXPECT_EQ(FS::readFile(file), "two");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // 0666 without the bits of umask 022 is 0644. A file made by mkstemp would have 0600, so the
    // mode has to be set on purpose.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~022u);
    EXPECT_NE(FS::writeAtomic(t / "missing/a.txt", "x"), 0);
    EXPECT_EQ(FS::readFile(t.path()), std::nullopt);
}

// Creating a file only when none is there: what another writer put there
// first stays, and nothing temporary is left beside it.
TEST(FileIO, AtomicNewWriteNeverReplaces) {
    TempDir t;
    const std::string file = t / "side.json";
    ASSERT_EQ(FS::writeAtomicNew(file, "first"), 0);
    EXPECT_EQ(FS::writeAtomicNew(file, "older"), EEXIST);
    EXPECT_EQ(FS::readFile(file), "first");
    // A dangling link occupies its name although following it finds nothing, so an existence check
    // that follows links would miss it.
    ASSERT_EQ(::symlink("nowhere", (t / "dangling.json").c_str()), 0);
    EXPECT_EQ(FS::writeAtomicNew(t / "dangling.json", "x"), EEXIST);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path()))
        ++entries;
    // Just side.json and the link: the two refused writes left no temporary file.
    EXPECT_EQ(entries, 2u);
}

}  // namespace
