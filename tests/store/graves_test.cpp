#include "store/graves.h"

#include "platform/dispatch.h"
#include "platform/trash.h"
#include "store/filecmds.h"
#include "store/history.h"
#include "store/local_index.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/search.h"
#include "store/side.h"
#include "store/support.h"
#include "store/tree.h"
#include "store/unicode.h"
#include "tests/support/writing_folder_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>

namespace {

using json = nlohmann::json;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr double kT0 = 1.7e9;

json j(const char* text) { return json::parse(text); }

std::string snapshot(const std::string& doc, int64_t id) {
    return fileOrMissing(FS::historyDir(doc) + "/" + std::to_string(id) + ".md");
}

std::set<std::string> graveNames(const std::string& id) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Graves::gravesDir() + "/" + id, ec))
        out.insert(e.path().filename().string());
    return out;
}

size_t graveCount() {
    std::error_code ec;
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(Graves::gravesDir(), ec))
        ++n;
    return n;
}

json manifestOf(const std::string& id) {
    return json::parse(fileOrMissing(Graves::gravesDir() + "/" + id + "/manifest.json"), nullptr, false);
}

// A writing folder w (a project) and a place outside any project.
class GravesTest : public WritingFolderTest {
protected:
    // A document with one snapshot and a "thoughts" entry in its side data.
    void document(const std::string& path, const std::string& tag, double when = kT0) {
        ASSERT_TRUE(writeFile(path, tag));
        FS::writeSnapshot(path, "snapshot of " + tag, true, when);
        FS::sideSet("thoughts", path, json::array({{{"id", tag}, {"time", 1}}}));
    }

    TempDir outside;
};

TEST_F(GravesTest, NothingToBuryMakesNoGrave) {
    ASSERT_TRUE(writeFile(w / "plain.md", "no history, no side data"));
    ASSERT_TRUE(writeFile(w / "folder/notes.txt", "not a document"));
    EXPECT_FALSE(Graves::bury(w / "plain.md"));
    EXPECT_FALSE(Graves::bury(w / "folder"));
    EXPECT_FALSE(Graves::bury(w / "missing.md"));
    EXPECT_EQ(graveCount(), 0u);
}

TEST_F(GravesTest, TrashRoundTripOutsideAnyProject) {
    const std::string doc = outside / "a.md";
    document(doc, "A");
    ASSERT_TRUE(LocalIndex::idFor(doc, false));

    // What the trash command does: bury, then trash.
    std::optional<std::string> id = Graves::bury(doc);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ(*id, FS::lowerRoot(*id));
    EXPECT_EQ(manifestOf(*id), j(R"([{"rel":"","h":"h0","s":"s0.json"}])"));
    EXPECT_EQ(graveNames(*id), (std::set<std::string>{"h0", "s0.json", "manifest.json"}));
    EXPECT_FALSE(LocalIndex::idFor(doc, false));
    EXPECT_TRUE(FS::historyList(doc).empty());
    EXPECT_EQ(FS::sideGet("", doc), json::object());

    platform::trash::Result trashed = platform::trash::moveToTrash(doc);
    ASSERT_TRUE(trashed);

    // Restored to another path: that path gets a new identity with the side
    // data, and the history names it.
    const std::string back = outside / "restored/b.md";
    ASSERT_EQ(FS::moveTo(trashed.path, back), back);
    Graves::unbury(*id, back);
    ASSERT_EQ(FS::historyList(back).size(), 1u);
    EXPECT_EQ(snapshot(back, int64_t(kT0 * 1000)), "snapshot of A");
    EXPECT_EQ(fileOrMissing(FS::historyDir(back) + "/path.txt"), back);
    EXPECT_TRUE(LocalIndex::idFor(back, false));
    EXPECT_EQ(FS::sideGet("thoughts", back), j(R"([{"id":"A","time":1}])"));
    EXPECT_FALSE(fs::exists(Graves::gravesDir() + "/" + *id));
}

// A throttled snapshot queued before the trash lands in the history folder
// and goes into the grave with it, not into a new history at the old path.
TEST_F(GravesTest, BurialWaitsForSnapshotsAlreadyQueued) {
    const std::string doc = w / "a.md";
    document(doc, "A");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FS::historyQueue().async([doc, released] {
        released.wait();
        FS::writeSnapshot(doc, "queued before the trash", true, kT0 + 10);
    });
    auto buried = std::async(std::launch::async, [&] { return Graves::bury(doc); });
    // Long enough for a burial that does not wait to be done.
    buried.wait_for(std::chrono::milliseconds(500));
    release.set_value();
    std::optional<std::string> id = buried.get();
    FS::historyQueue().sync([] {});
    ASSERT_TRUE(id);
    EXPECT_TRUE(FS::historyList(doc).empty()) << "a snapshot was left at the trashed path";
    EXPECT_EQ(fileOrMissing(Graves::gravesDir() + "/" + *id + "/h0/" + std::to_string(int64_t((kT0 + 10) * 1000)) + ".md"),
              "queued before the trash");
}

TEST_F(GravesTest, FolderManifestListsOnlyDocumentsThatHadSomething) {
    ASSERT_TRUE(writeFile(w / "f/a.md", "a"));
    ASSERT_TRUE(writeFile(w / "f/b.md", "b"));
    ASSERT_TRUE(writeFile(w / "f/sub/c.md", "c"));
    ASSERT_TRUE(writeFile(w / "f/.hidden/d.md", "d"));
    FS::DirIDSet visited;
    visited.insert(*FS::dirID(w / "f"));
    std::vector<std::string> order;
    FS::markdownFiles(w / "f", visited, order);
    ASSERT_EQ(order.size(), 3u);
    FS::writeSnapshot(order[2], "third", true, kT0);

    std::optional<std::string> id = Graves::bury(w / "f");
    ASSERT_TRUE(id);
    json want = json::array({{{"rel", order[2].substr((w / "f").size())}, {"h", "h2"}}});
    EXPECT_EQ(manifestOf(*id), want);

    // The folder comes back under another name.
    ASSERT_TRUE(FS::rename(w / "f", "g").path);
    Graves::unbury(*id, w / "g");
    const std::string moved = w / "g" + order[2].substr((w / "f").size());
    EXPECT_EQ(snapshot(moved, int64_t(kT0 * 1000)), "third");
    EXPECT_EQ(graveCount(), 0u);
}

TEST_F(GravesTest, UnburyKeepsWhatTheRestoredPathAlreadyHas) {
    document(w / "a.md", "grave");
    std::optional<std::string> id = Graves::bury(w / "a.md");
    ASSERT_TRUE(id);
    // Meanwhile the restored path has a snapshot with the same id, and side
    // data of its own.
    document(w / "b.md", "mine");

    Graves::unbury(*id, w / "b.md");
    EXPECT_EQ(snapshot(w / "b.md", int64_t(kT0 * 1000)), "snapshot of mine");
    std::set<std::string> ids;
    for (const json& t : FS::sideGet("thoughts", w / "b.md"))
        ids.insert(t.value("id", ""));
    EXPECT_EQ(ids, (std::set<std::string>{"grave", "mine"}));
    // The grave's copy of the duplicate snapshot was dropped with the grave.
    EXPECT_EQ(graveCount(), 0u);
}

TEST_F(GravesTest, AGraveWithoutAUsableManifestIsLeftAlone) {
    const std::string grave = Graves::gravesDir() + "/g1";
    ASSERT_TRUE(writeFile(grave + "/h0/5.md", "kept"));
    Graves::unbury("g1", w / "x.md");
    EXPECT_EQ(fileOrMissing(grave + "/h0/5.md"), "kept");

    for (const char* bad : {"{not json", R"({"rel":""})", R"([{"rel":"","h":5}])", R"([[]])"}) {
        ASSERT_TRUE(writeFile(grave + "/manifest.json", bad));
        Graves::unbury("g1", w / "x.md");
        EXPECT_EQ(fileOrMissing(grave + "/h0/5.md"), "kept") << bad;
        EXPECT_EQ(fileOrMissing(grave + "/manifest.json"), bad);
    }
    EXPECT_TRUE(FS::historyList(w / "x.md").empty());
}

TEST_F(GravesTest, ManifestNamesAreTreatedAsUntrusted) {
    // Nothing outside the grave and the restored path may be reached through
    // a manifest that was changed on disk.
    const std::string grave = Graves::gravesDir() + "/g2";
    ASSERT_TRUE(writeFile(grave + "/h0/5.md", "h0"));
    ASSERT_TRUE(writeFile(grave + "/s3.json", R"({"thoughts":[{"id":"ok","time":1}]})"));
    ASSERT_TRUE(writeFile(outside / "victim/7.md", "victim"));
    const std::string escape = "../../../../../../../../.." + outside.path() + "/victim";
    json manifest = json::array({
        {{"rel", "/../escape.md"}, {"h", "h0"}},
        {{"rel", "/./x.md"}, {"h", "h0"}},
        {{"rel", "x.md"}, {"h", "h0"}},
        {{"rel", ""}, {"h", escape}},
        {{"rel", ""}, {"h", "h0/.."}},
        {{"rel", ""}, {"s", "../s3.json"}},
        {{"rel", "/ok.md"}, {"s", "s3.json"}},
    });
    ASSERT_TRUE(writeFile(grave + "/manifest.json", manifest.dump()));

    Graves::unbury("g2", w / "d");
    EXPECT_EQ(FS::sideGet("thoughts", w / "d/ok.md"), j(R"([{"id":"ok","time":1}])"));
    EXPECT_EQ(fileOrMissing(outside / "victim/7.md"), "victim");
    EXPECT_TRUE(FS::historyList(w / "d").empty());
    EXPECT_TRUE(FS::historyList(w / "escape.md").empty());
    EXPECT_EQ(fileOrMissing(grave + "/h0/5.md"), "h0");
    // The grave keeps what it did not restore, and lists only that.
    json left = manifestOf("g2");
    manifest.erase(manifest.size() - 1);
    EXPECT_EQ(left, manifest);

    // Ids that would leave the graves folder are refused outright.
    ASSERT_TRUE(writeFile(Graves::gravesDir() + "/manifest.json", R"([{"rel":"","h":"h1"}])"));
    ASSERT_TRUE(writeFile(Graves::gravesDir() + "/h1/9.md", "not a grave"));
    for (const char* id : {"", ".", "..", "g2/h0", "../x"})
        Graves::unbury(id, w / "y.md");
    EXPECT_TRUE(FS::historyList(w / "y.md").empty());
    EXPECT_TRUE(fs::exists(grave));
}

TEST_F(GravesTest, AFailedBurialKeepsTheIdentityWithTheSideFile) {
    const std::string doc = outside / "a.md";
    document(doc, "A");
    // The graves folder cannot be made, so nothing can move into a grave.
    ASSERT_TRUE(writeFile(Graves::gravesDir(), "in the way"));

    EXPECT_FALSE(Graves::bury(doc));
    EXPECT_TRUE(LocalIndex::idFor(doc, false));
    EXPECT_EQ(FS::sideGet("thoughts", doc), j(R"([{"id":"A","time":1}])"));
    EXPECT_EQ(FS::historyList(doc).size(), 1u);
    fs::remove(Graves::gravesDir());
}

TEST_F(GravesTest, APartlyFailedRestoreKeepsTheRestInTheGrave) {
    document(w / "a.md", "A");
    std::optional<std::string> id = Graves::bury(w / "a.md");
    ASSERT_TRUE(id);

    // The history folder of the restored path cannot be made.
    const std::string target = w / "b.md";
    const std::string blocked = FS::historyDir(target);
    ASSERT_TRUE(writeFile(blocked, "in the way"));
    Graves::unbury(*id, target);
    EXPECT_EQ(FS::sideGet("thoughts", target), j(R"([{"id":"A","time":1}])"));
    EXPECT_EQ(graveNames(*id), (std::set<std::string>{"h0", "manifest.json"}));
    EXPECT_EQ(manifestOf(*id), j(R"([{"rel":"","h":"h0"}])"));

    // Once the way is free, the rest comes back and the grave goes.
    fs::remove(blocked);
    Graves::unbury(*id, target);
    EXPECT_EQ(snapshot(target, int64_t(kT0 * 1000)), "snapshot of A");
    EXPECT_EQ(graveCount(), 0u);
}

}  // namespace
