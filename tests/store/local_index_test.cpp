/*
 * Tests the index that gives each document a lasting id, kept in index.json with the document's
 * path key and a bookmark called its mark. A lookup goes by path first and can fall back to the
 * mark, which is how an entry follows a renamed file; the id then names the document's side file
 * in the same folder. Entries are also held in a cache shared by the whole process, so a test that
 * writes index.json by hand must call resetForTesting before its next lookup. Index contents are
 * checked by reading the file directly, past that cache.
 */
#include "store/local_index.h"

#include "platform/volume.h"
#include "store/docio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

using json = nlohmann::json;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Deletes the folder on disk and drops the cache before each test; doing only one would let
// entries of an earlier test survive. The case probe is global as well, so TearDown puts back the
// normal one.
class LocalIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(LocalIndex::localDir());
        LocalIndex::resetForTesting();
    }
    void TearDown() override { platform::volume::setCaseProbeForTesting({}); }

    std::string indexFile() const { return LocalIndex::localDir() + "/index.json"; }
    json index() const { return FS::readJSONObject(indexFile()); }

    TempDir w;
};

// Passing false only looks up: no id, no side path and no index file appear. Passing true creates
// the entry once, and later calls return the same id.
TEST_F(LocalIndexTest, CreatesOnlyWhenAsked) {
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    EXPECT_FALSE(LocalIndex::idFor(w / "a.md", false));
    EXPECT_FALSE(LocalIndex::sideURL(w / "a.md", false));
    EXPECT_FALSE(fs::exists(indexFile()));

    std::optional<std::string> id = LocalIndex::idFor(w / "a.md", true);
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    json stored = index();
    EXPECT_EQ(stored["v"], 1);
    EXPECT_EQ(stored["items"][*id]["path"], Paths::key(w / "a.md"));
    EXPECT_FALSE(stored["items"][*id]["mark"].get<std::string>().empty());
    std::string bytes;
    ASSERT_TRUE(readFile(indexFile(), bytes));
    // The file is compact JSON with sorted keys, so "items" comes before "v".
    EXPECT_EQ(bytes.rfind(R"({"items":{")", 0), 0u) << bytes;

    struct stat before;
    ASSERT_EQ(stat(indexFile().c_str(), &before), 0);
    EXPECT_EQ(LocalIndex::idFor(w / "a.md", true), id);
    EXPECT_EQ(LocalIndex::idFor(w / "./a.md", false), id);
    EXPECT_EQ(LocalIndex::sideURL(w / "a.md", false), LocalIndex::localDir() + "/" + *id + ".json");
    struct stat after;
    ASSERT_EQ(stat(indexFile().c_str(), &after), 0);
    // An unchanged modification time rules out a rewrite in place, and an unchanged inode rules
    // out replacement by a new file. Repeated lookups therefore write nothing.
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The cache is the truth; a fresh process reads the same entry back.
    LocalIndex::resetForTesting();
    EXPECT_EQ(LocalIndex::idFor(w / "a.md", false), id);

    // A document that does not exist gets an id with an empty mark.
    std::optional<std::string> ghost = LocalIndex::idFor(w / "ghost.md", true);
    ASSERT_TRUE(ghost);
    EXPECT_EQ(index()["items"][*ghost]["mark"], "");
}

TEST_F(LocalIndexTest, ConcurrentCallersGetOneId) {
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    // Each thread writes only its own element and the vector never grows, so the results need no
    // lock.
    std::vector<std::optional<std::string>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = LocalIndex::idFor(w / "a.md", true); });
    for (auto& t : threads)
        t.join();
    for (const auto& id : got)
        EXPECT_EQ(id, got[0]);
    // Equal ids alone would not show a duplicate entry left behind by a lost race, so the stored
    // count is checked too.
    EXPECT_EQ(index()["items"].size(), 1u);
}

TEST_F(LocalIndexTest, CaseInsensitiveVolumeSharesTheEntry) {
    // Answering false makes every volume count as case-insensitive, whatever the disk under the
    // temporary folder really does.
    platform::volume::setCaseProbeForTesting([](const std::string&) { return std::optional<bool>(false); });
    ASSERT_TRUE(writeFile(w / "docs/note.md", "x"));
    std::optional<std::string> id = LocalIndex::idFor(w / "docs/note.md", true);
    ASSERT_TRUE(id);
    EXPECT_EQ(LocalIndex::idFor(w / "Docs/Note.md", false), id);
}

TEST_F(LocalIndexTest, FollowsADocumentRenamedOutside) {
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    std::optional<std::string> id = LocalIndex::idFor(w / "a.md", true);
    ASSERT_TRUE(id);
    std::string mark = index()["items"][*id]["mark"];
    fs::rename(w / "a.md", w / "b.md");

    // Even a lookup that may not create an entry updates one: the mark leads to b.md, and the
    // entry's path is rewritten while its id and mark stay.
    EXPECT_EQ(LocalIndex::idFor(w / "b.md", false), id);
    json entry = index()["items"][*id];
    EXPECT_EQ(entry["path"], Paths::key(w / "b.md"));
    EXPECT_EQ(entry["mark"], mark);
}

TEST_F(LocalIndexTest, DoesNotFollowIntoTheTrash) {
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    std::optional<std::string> id = LocalIndex::idFor(w / "a.md", true);
    ASSERT_TRUE(id);
    fs::create_directories(w / ".Trash");
    fs::rename(w / "a.md", w / ".Trash/a.md");
    // The bookmark does find the file; the index refuses the trash.
    std::string mark = index()["items"][*id]["mark"];
    ASSERT_EQ(DocIO::resolveBookmarkBase64(mark), w / ".Trash/a.md");

    // The trashed file is treated as a new document with its own id, and the first entry keeps its
    // old path, so it still fits if the file is put back.
    std::optional<std::string> other = LocalIndex::idFor(w / ".Trash/a.md", true);
    EXPECT_NE(other, id);
    EXPECT_EQ(index()["items"][*id]["path"], Paths::key(w / "a.md"));
}

TEST_F(LocalIndexTest, MalformedIndexCountsAsEmptyAndIsKeptAside) {
    fs::create_directories(LocalIndex::localDir());
    // The mark is a number where a string is expected. This one bad entry makes the whole index
    // count as empty, so "/a.md" is not found although its path is listed.
    const std::string bad = R"({"v":1,"items":{"x":{"path":"/a.md","mark":5}}})";
    ASSERT_TRUE(writeFile(indexFile(), bad));
    EXPECT_FALSE(LocalIndex::idFor("/a.md", false));
    std::string bytes;
    ASSERT_TRUE(readFile(indexFile(), bytes));
    EXPECT_EQ(bytes, bad);  // reading alone changes nothing

    // The first write moves the malformed file to index.json.bad before storing a new index, which
    // holds only b.md.
    ASSERT_TRUE(LocalIndex::idFor(w / "b.md", true));
    ASSERT_TRUE(readFile(indexFile() + ".bad", bytes));
    EXPECT_EQ(bytes, bad);
    EXPECT_EQ(index()["items"].size(), 1u);
}

TEST_F(LocalIndexTest, AnIdThatIsNotALowercaseUUIDMakesTheIndexMalformed) {
    fs::create_directories(LocalIndex::localDir());
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    const std::string key = Paths::key(w / "a.md");
    // An id becomes a file name under localDir(), so only the plain lowercase UUID form is
    // accepted. The second case begins with a valid UUID, which shows that the whole string must
    // match and not just its start.
    const char* ids[] = {"../../victim", "0f8fad5b-d9cb-469f-a165-70867728950e/../../x",
                         "0F8FAD5B-D9CB-469F-A165-70867728950E", "victim", ""};
    for (const char* id : ids) {
        LocalIndex::resetForTesting();
        // Removed in each round, so that finding the file below proves this round's index was set
        // aside.
        fs::remove(indexFile() + ".bad");
        // The entry has the right path key and well-typed fields, leaving the id as the only
        // reason for the lookup to fail.
        ASSERT_TRUE(writeFile(indexFile(), json{{"v", 1}, {"items", {{id, {{"path", key}, {"mark", ""}}}}}}.dump()));
        EXPECT_EQ(LocalIndex::sideURL(w / "a.md", false), std::nullopt) << id;
        // A new entry for the document: a fresh id, the bad index kept aside.
        std::optional<std::string> url = LocalIndex::sideURL(w / "a.md", true);
        ASSERT_TRUE(url) << id;
        EXPECT_EQ(FS::parentPath(*url), LocalIndex::localDir()) << id;
        EXPECT_TRUE(fs::exists(indexFile() + ".bad")) << id;
    }
}

TEST_F(LocalIndexTest, MoveAndForget) {
    ASSERT_TRUE(writeFile(w / "a.md", "x"));
    // Moving a document that has no entry must not create an index.
    LocalIndex::move(w / "none.md", w / "other.md");
    EXPECT_FALSE(fs::exists(indexFile()));

    std::optional<std::string> id = LocalIndex::idFor(w / "a.md", true);
    std::string mark = index()["items"][*id]["mark"];
    // To a path that does not exist: the old mark stays.
    LocalIndex::move(w / "a.md", w / "gone/c.md");
    EXPECT_EQ(index()["items"][*id], json({{"mark", mark}, {"path", Paths::key(w / "gone/c.md")}}));
    EXPECT_EQ(LocalIndex::idFor(w / "gone/c.md", false), id);

    // Two entries with one path: forget removes one.
    LocalIndex::resetForTesting();
    {
        // load and save are called with the lock held, and the block releases it before forget
        // runs.
        std::lock_guard guard(LocalIndex::lock());
        LocalIndex::Items items = LocalIndex::load();
        // "twin" is not a UUID, so a fresh read of the file would reject the index; no reset may
        // come between this save and the forget calls.
        items["twin"] = {{"path", Paths::key(w / "gone/c.md")}, {"mark", ""}};
        LocalIndex::save(items);
    }
    // Each call drops a single entry even when several share the path, so two calls take the count
    // from 2 to 1 to 0.
    LocalIndex::forget(w / "gone/c.md");
    EXPECT_EQ(index()["items"].size(), 1u);
    LocalIndex::forget(w / "gone/c.md");
    EXPECT_EQ(index()["items"].size(), 0u);
    EXPECT_FALSE(LocalIndex::idFor(w / "gone/c.md", false));
}

}  // namespace
