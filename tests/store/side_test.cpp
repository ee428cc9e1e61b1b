#include "store/side.h"

#include "platform/conflict_versions.h"
#include "store/local_index.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/side_merge.h"
#include "store/side_move.h"
#include "store/support.h"
#include "tests/support/writing_folder_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using json = nlohmann::json;
using namespace testsupport;
namespace fs = std::filesystem;

json j(const char* text) { return json::parse(text); }

// A writing folder /w with a document a.md, and a place outside any project.
class SideTest : public WritingFolderTest {
protected:
    void SetUp() override {
        WritingFolderTest::SetUp();
        doc = w / "a.md";
        sideFile = w / ".noravi/a.md.json";
        ASSERT_TRUE(writeFile(doc, "text"));
    }
    void TearDown() override {
        WritingFolderTest::TearDown();
        platform::setConflictVersions(nullptr);
    }

    void legacy(const char* kind, const std::string& path, const char* content) {
        ASSERT_TRUE(writeFile(FS::legacySideURL(kind, path), content));
    }

    TempDir outside;
    std::string doc;
    std::string sideFile;
};

TEST_F(SideTest, Location) {
    EXPECT_EQ(FS::sideURL(w / "sub/b.md", false), w / ".noravi/sub/b.md.json");
    fs::create_directories(outside / "p/.orvan");
    EXPECT_EQ(FS::sideURL(outside / "p/q/r.md", false), outside / "p/.orvan/q/r.md.json");
    EXPECT_FALSE(FS::sideURL(outside / "x.md", false));
    std::optional<std::string> local = FS::sideURL(outside / "x.md", true);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, LocalIndex::localDir() + "/" + *LocalIndex::idFor(outside / "x.md", false) + ".json");
}

TEST_F(SideTest, GetAndSetKinds) {
    EXPECT_EQ(FS::sideGet("", doc), json::object());
    EXPECT_EQ(FS::sideGet("thoughts", doc), nullptr);

    // Nothing worth a file yet.
    FS::sideSet("door", doc, json(true));
    FS::sideSet("gone", doc, j(R"({"x":5})"));
    FS::sideSet("thoughts", doc, json::array());
    FS::sideSet("", doc, j(R"({"gone":{"x":1},"doorAt":3,"cuts":[],"thoughts":null})"));
    EXPECT_FALSE(fs::exists(sideFile));

    FS::sideSet("thoughts", doc, j(R"([{"id":"a","time":5}])"));
    EXPECT_EQ(fileOrMissing(sideFile), R"({"thoughts":[{"id":"a","time":5}],"v":1})");

    FS::sideSet("cuts", doc, std::nullopt);
    EXPECT_EQ(FS::sideGet("", doc), j(R"({"cuts":null,"thoughts":[{"id":"a","time":5}],"v":1})"));

    FS::sideSet("", doc, j(R"({"door":true,"name":"manual"})"));
    EXPECT_EQ(FS::sideGet("door", doc), true);
    FS::sideSet("", doc, j(R"({"cuts":[]})"));
    EXPECT_EQ(fileOrMissing(sideFile), R"({"cuts":[],"name":"manual","v":1})");
    FS::sideSet("", doc, j(R"({"name":"auto"})"));
    EXPECT_EQ(FS::sideGet("", doc), j(R"({"name":"auto","v":1})"));
    // Not an object: the whole object becomes empty, the name stays.
    FS::sideSet("", doc, json(5));
    EXPECT_EQ(FS::sideGet("", doc), j(R"({"name":"auto","v":1})"));
}

// A side file cut short (a full disk, a crash of another program) still holds
// most of the writer's notes: it reads as empty, but the next change keeps
// it aside before a fresh one takes its place, and never over an earlier one.
TEST_F(SideTest, DamagedSideFileIsKeptAsideBeforeTheNextWrite) {
    const std::string whole =
        R"({"thoughts":[{"id":"a","text":"one"},{"id":"b","text":"two"},{"id":"c","text":"three"}],"v":1})";
    const std::string cut = whole.substr(0, whole.size() - 20);
    ASSERT_TRUE(writeFile(sideFile, cut));
    legacy("elsewhere", doc, R"([{"time":5,"text":"x"}])");
    EXPECT_EQ(FS::sideGet("", doc), json::object());
    EXPECT_EQ(fileOrMissing(sideFile), cut);

    EXPECT_TRUE(FS::sideSet("cuts", doc, j(R"([{"id":"k","text":"gone para"}])")));
    EXPECT_EQ(fileOrMissing(sideFile), R"({"cuts":[{"id":"k","text":"gone para"}],"v":1})");
    EXPECT_EQ(fileOrMissing(sideFile + ".bad"), cut);

    // Damaged again: a second copy beside the first; whole-object writes too.
    ASSERT_TRUE(writeFile(sideFile, "{not json"));
    EXPECT_TRUE(FS::sideSet("", doc, j(R"({"name":"auto"})")));
    EXPECT_EQ(fileOrMissing(sideFile), R"({"name":"auto","v":1})");
    EXPECT_EQ(fileOrMissing(sideFile + ".bad"), cut);
    EXPECT_EQ(fileOrMissing(sideFile + ".bad-2"), "{not json");

    // A sync copy folded into a damaged file keeps it aside as well.
    ASSERT_TRUE(writeFile(sideFile, "{also cut"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json", R"({"name":"manual","v":1})"));
    EXPECT_EQ(FS::sideGet("name", doc), "manual");
    EXPECT_EQ(fileOrMissing(sideFile + ".bad-3"), "{also cut");
}

// A legal name near the limit: the side file's own name would be too long;
// it is shortened, and two such documents keep their side data apart.
TEST_F(SideTest, DocumentsWithLongNamesKeepTheirSideData) {
    std::string accented;
    for (int i = 0; i < 126; ++i)
        accented += "\u00e9";
    const std::string names[] = {std::string(250, 'n') + "1.md", std::string(250, 'n') + "2.md", accented + ".md",
                                 "sub/" + std::string(251, 'x') + ".md"};
    for (const auto& name : names) {
        const std::string d = w / name;
        ASSERT_TRUE(writeFile(d, "text")) << name;
        EXPECT_TRUE(FS::sideSet("thoughts", d, json::array({{{"id", "t"}, {"text", name}}}))) << name;
    }
    for (const auto& name : names) {
        const std::string d = w / name;
        EXPECT_EQ(FS::sideGet("thoughts", d), json::array({{{"id", "t"}, {"text", name}}})) << name;
        const std::optional<std::string> url = FS::sideURL(d, false);
        ASSERT_TRUE(url);
        EXPECT_TRUE(fs::exists(*url)) << *url;
        EXPECT_LE(FS::lastComponent(*url).size(), FS::kNameMax);
    }
    // The side file follows a rename like any other.
    const std::string from = w / names[0];
    const std::string to = w / (std::string(251, 'r') + ".md");
    fs::rename(from, to);
    FS::moveBookkeeping(from, to);
    EXPECT_EQ(FS::sideGet("thoughts", to)[0]["text"], names[0]);
}

// Side files and their sync copies arrive through synced folders: one nested
// beyond any real side data is damaged, not something to walk level by level.
// A side file out of proportion with its document is moved aside unread,
// once, and reported to the page's whole read; the document starts afresh
// and the next change writes a small side file. Side files in proportion,
// and large ones of large documents, stay.
TEST_F(SideTest, OversizedSideFileIsKeptAsideUnread) {
    auto sideOf = [](size_t bytes) {
        // Valid side data of about `bytes`: one long elsewhere entry.
        return R"({"elsewhere":[{"id":"e","text":")" + std::string(bytes, 'x') + R"("}],"v":1})";
    };
    auto asideCopies = [&] {
        std::vector<std::string> out;
        if (!fs::is_directory(w / ".noravi"))
            return out;
        for (const auto& e : fs::directory_iterator(w / ".noravi"))
            if (e.path().filename().string().rfind("a.md.json.large-", 0) == 0)
                out.push_back(e.path());
        return out;
    };
    struct Case {
        const char* name;
        size_t doc;
        size_t side;
        bool aside;
    } cases[] = {
        {"small side file of a small document", 100, 2000, false},
        {"below the floor, many times the document", 4, FS::kSideFileFloor - 100, false},
        {"over the floor and four times the document", 1000, 2 * FS::kSideFileFloor, true},
        {"large, of a larger document", 3 * FS::kSideFileFloor, 2 * FS::kSideFileFloor, false},
        {"over the most any document may have", 20 * FS::kSideFileMax, FS::kSideFileMax + 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : asideCopies())
            fs::remove(p);
        fs::resize_file(doc, 0);
        fs::resize_file(doc, c.doc);  // sparse: the size is what counts
        const std::string bytes = sideOf(c.side);
        ASSERT_TRUE(writeFile(sideFile, bytes));

        json got = FS::sideGet("", doc);
        if (!c.aside) {
            EXPECT_FALSE(got.contains("aside"));
            EXPECT_EQ(got["elsewhere"].size(), 1u);
            EXPECT_TRUE(asideCopies().empty());
            continue;
        }
        ASSERT_TRUE(got.contains("aside")) << got.dump().substr(0, 200);
        const std::vector<std::string> copies = asideCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(got["aside"]["file"], copies[0]);
        EXPECT_EQ(got["aside"]["size"], bytes.size());
        EXPECT_FALSE(got.contains("elsewhere"));
        std::string kept;
        ASSERT_TRUE(readFile(copies[0], kept));
        EXPECT_EQ(kept, bytes);
        EXPECT_FALSE(fs::exists(sideFile));
        // Reported once; the next change starts a side file of its own.
        EXPECT_FALSE(FS::sideGet("", doc).contains("aside"));
        EXPECT_TRUE(FS::sideSet("thoughts", doc, j(R"([{"id":"t"}])")));
        EXPECT_EQ(FS::sideGet("", doc), j(R"({"thoughts":[{"id":"t"}],"v":1})"));
        EXPECT_EQ(asideCopies().size(), 1u);
    }
}

TEST_F(SideTest, DeeplyNestedSideFilesReadAsDamaged) {
    const std::string deep = R"({"v":1,"name":"deep","x":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
    ASSERT_TRUE(writeFile(sideFile, deep));
    EXPECT_EQ(FS::sideGet("", doc), json::object());
    EXPECT_EQ(fileOrMissing(sideFile), deep);

    ASSERT_TRUE(writeFile(sideFile, R"({"name":"auto","v":1})"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json", deep));
    EXPECT_EQ(FS::sideGet("", doc)["name"], "auto");
}

TEST_F(SideTest, OlderDataMovesIntoTheSideFile) {
    legacy("elsewhere", doc, R"([{"time":5,"text":"x"},{"id":"k","time":2.5,"mtime":9}])");
    legacy("provenance", doc, R"(["a","b"])");
    json want = j(R"({"v":1,
        "elsewhere":[{"id":"t5","mtime":5,"text":"x","time":5},{"id":"k","time":2.5,"mtime":9}],
        "provenance":[{"id":"m0","text":"a","before":"","after":"","pos":-1},
                      {"id":"m1","text":"b","before":"","after":"","pos":-1}]})");
    EXPECT_EQ(FS::loadSide(doc), want);
    EXPECT_EQ(FS::readJSONObject(sideFile), want);
    EXPECT_EQ(fileOrMissing(sideFile).find("5.0"), std::string::npos);
    EXPECT_TRUE(fs::exists(FS::legacySideURL("elsewhere", doc)));

    // Once the side file exists the older data is not consulted again.
    legacy("provenance", doc, R"(["c"])");
    EXPECT_EQ(FS::loadSide(doc), want);
}

TEST_F(SideTest, OlderDataOfTheWrongShapeIsIgnored) {
    legacy("elsewhere", doc, R"([{"time":5},3])");
    legacy("provenance", doc, R"(["a",1])");
    EXPECT_FALSE(FS::readLegacySide(doc));
    EXPECT_EQ(FS::loadSide(doc), json::object());
    EXPECT_FALSE(fs::exists(sideFile));
    legacy("provenance", doc, "not json");
    EXPECT_FALSE(FS::readLegacySide(doc));
}

TEST_F(SideTest, DocumentsOutsideAnyProject) {
    const std::string x = outside / "x.md";
    ASSERT_TRUE(writeFile(x, "x"));
    // Reading alone gives no identity.
    EXPECT_EQ(FS::sideGet("", x), json::object());
    EXPECT_FALSE(LocalIndex::idFor(x, false));

    FS::sideSet("name", x, json("manual"));
    std::optional<std::string> url = FS::sideURL(x, false);
    ASSERT_TRUE(url);
    EXPECT_EQ(fileOrMissing(*url), R"({"name":"manual","v":1})");

    // Older data of a document without identity gives it one on load.
    const std::string y = outside / "y.md";
    legacy("elsewhere", y, R"([{"id":"e","time":1}])");
    EXPECT_EQ(FS::sideGet("elsewhere", y), j(R"([{"id":"e","mtime":1,"time":1}])"));
    EXPECT_TRUE(LocalIndex::idFor(y, false));
}

TEST_F(SideTest, SupportSideFileMovesIntoTheProjectItNowBelongsTo) {
    const std::string x = outside / "p/x.md";
    ASSERT_TRUE(writeFile(x, "x"));
    FS::sideSet("name", x, json("manual"));
    std::string local = *FS::sideURL(x, false);

    fs::create_directories(outside / "p/.noravi");
    EXPECT_EQ(FS::sideGet("name", x), "manual");
    EXPECT_EQ(fileOrMissing(outside / "p/.noravi/x.md.json"), R"({"name":"manual","v":1})");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(LocalIndex::idFor(x, false));
}

TEST_F(SideTest, SyncCopiesAreFoldedIn) {
    ASSERT_TRUE(writeFile(sideFile, R"({"thoughts":[{"id":"a","mtime":1}],"v":1})"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json",
                          R"({"thoughts":[{"id":"a","mtime":2},{"id":"b","mtime":1}],"v":1})"));
    json want = j(R"({"v":1,"elsewhere":[],"provenance":[],"cuts":[],
                      "thoughts":[{"id":"a","mtime":2},{"id":"b","mtime":1}]})");
    EXPECT_EQ(FS::loadSide(doc), want);
    EXPECT_EQ(FS::readJSONObject(sideFile), want);
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md 2.json"));
}

// A copy a sync client is still writing cannot be read or parsed yet; it must
// not be deleted unmerged. Copies that were read are folded in and removed.
TEST_F(SideTest, UnreadableSyncCopiesStayForTheNextLoad) {
    ASSERT_TRUE(writeFile(sideFile, R"({"name":"auto","v":1})"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json", R"({"thoughts":[{"id":"half")"));
    fs::create_directories(w / ".noravi/a.md 3.json");
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 4.json", R"([1,2])"));
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 5.json", R"({"name":"manual"})"));

    EXPECT_EQ(FS::sideGet("name", doc), "manual");
    EXPECT_TRUE(fs::exists(w / ".noravi/a.md 2.json"));
    EXPECT_TRUE(fs::exists(w / ".noravi/a.md 3.json"));
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md 4.json"));
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md 5.json"));

    // The copy is complete now: the next load takes it.
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json", R"({"thoughts":[{"id":"half","time":3}]})"));
    EXPECT_EQ(FS::sideGet("thoughts", doc), j(R"([{"id":"half","time":3}])"));
    EXPECT_FALSE(fs::exists(w / ".noravi/a.md 2.json"));
}

TEST_F(SideTest, MissingSideFileIsRebuiltFromCopies) {
    ASSERT_TRUE(writeFile(w / ".noravi/a.md 2.json", R"({"door":false,"doorAt":4})"));
    EXPECT_EQ(FS::sideGet("door", doc), false);
    EXPECT_EQ(FS::readJSONObject(sideFile)["doorAt"], 4);
}

TEST_F(SideTest, ConflictVersionsAreFoldedInAndResolved) {
    auto layer = std::make_unique<platform::MemoryConflictVersions>();
    platform::MemoryConflictVersions& versions = *layer;
    platform::setConflictVersions(std::move(layer));
    ASSERT_TRUE(writeFile(sideFile, R"({"cuts":[{"id":"c","time":1}],"v":1})"));
    ASSERT_TRUE(writeFile(outside / "v1", R"({"cuts":[{"id":"d","time":2}],"name":"manual"})"));
    ASSERT_TRUE(writeFile(outside / "v2", "garbage"));
    versions.add(sideFile, outside / "v1");
    versions.add(sideFile, outside / "v2");

    json side = FS::loadSide(doc);
    EXPECT_EQ(side["cuts"], j(R"([{"id":"d","time":2},{"id":"c","time":1}])"));
    EXPECT_EQ(side["name"], "manual");
    EXPECT_EQ(versions.resolvedTokens().size(), 2u);
    EXPECT_EQ(versions.removedPaths(), std::vector<std::string>{sideFile});
    EXPECT_TRUE(versions.unresolved(sideFile).empty());
}

TEST_F(SideTest, NothingToFoldWritesNothing) {
    EXPECT_EQ(FS::resolveSideConflicts(sideFile, std::nullopt), std::nullopt);
    EXPECT_EQ(FS::resolveSideConflicts(sideFile, j(R"({"x":1})")), j(R"({"x":1})"));
    EXPECT_FALSE(fs::exists(sideFile));
}

}  // namespace
