// Conflict versions that a sync service left behind become history snapshots
// of the document and are cleared, without losing one that cannot be read.
#include "app/change_monitor.h"
#include "platform/cloud.h"
#include "platform/conflict_versions.h"
#include "platform/dispatch.h"
#include "store/history.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace testsupport;

class CloudItems final : public platform::cloud::Provider {
public:
    explicit CloudItems(bool cloud) : cloud_(cloud) {}
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string&) const override { return cloud_; }
    bool isNotDownloaded(const std::string&) const override { return false; }
    void startDownload(const std::string&) override {}

private:
    bool cloud_;
};

class CloudConflicts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeFile(doc, "mine\n")); }
    void TearDown() override {
        platform::cloud::setProviderForTesting(nullptr);
        platform::setConflictVersions(nullptr);
    }
    // Installs the layers; versions names the files holding each version.
    platform::MemoryConflictVersions& install(bool cloud, const std::vector<std::string>& versions) {
        platform::cloud::setProviderForTesting(std::make_unique<CloudItems>(cloud));
        auto layer = std::make_unique<platform::MemoryConflictVersions>();
        // Taken before the move: ownership goes to the platform layer, but the object stays where
        // it is. Use the reference only until the next install or TearDown replaces the layer.
        auto& ref = *layer;
        for (const auto& v : versions)
            layer->add(doc, v);
        platform::setConflictVersions(std::move(layer));
        return ref;
    }
    bool resolve() {
        bool told = false;
        // sync returns only after the block has run, so told can be captured by reference and is
        // set when it is read.
        FS::historyQueue().sync([&] { told = resolveCloudConflicts(doc); });
        return told;
    }
    std::vector<std::string> history() {
        std::vector<std::string> out;
        FS::historyQueue().sync([&] {
            for (const auto& s : FS::historyList(doc))
                out.push_back(FS::historyRead(doc, s.id));
        });
        // Sorted by text, so the expectations do not depend on the order in which snapshots are
        // listed.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before doc, whose initializer uses it.
    TempDir tmp;
    const std::string doc = tmp / "w/a.md";
};

TEST_F(CloudConflicts, EveryReadableVersionIsKeptAndAllAreCleared) {
    ASSERT_TRUE(writeFile(tmp / "v1", "theirs\n"));
    ASSERT_TRUE(writeFile(tmp / "v2", "older\n"));
    auto& layer = install(true, {tmp / "v1", tmp / "v2"});
    EXPECT_TRUE(resolve());
    EXPECT_EQ(history(), (std::vector<std::string>{"older\n", "theirs\n"}));
    EXPECT_EQ(layer.resolvedTokens().size(), 2u);
    // One removal for the document, although two versions were resolved.
    EXPECT_EQ(layer.removedPaths(), std::vector<std::string>{doc});
    // Nothing is left for the next check.
    EXPECT_FALSE(resolve());
}

TEST_F(CloudConflicts, AnUnreadableVersionStaysForALaterCheck) {
    ASSERT_TRUE(writeFile(tmp / "v1", "theirs\n"));
    auto& layer = install(true, {tmp / "v1", tmp / "not-here"});
    EXPECT_TRUE(resolve());
    EXPECT_EQ(history(), std::vector<std::string>{"theirs\n"});
    EXPECT_EQ(layer.resolvedTokens().size(), 1u);
    // With one of the two versions still unread, the removal for the whole document must not
    // happen.
    EXPECT_TRUE(layer.removedPaths().empty());
}

TEST_F(CloudConflicts, NothingHappensOutsideTheCloudOrWithoutReadableVersions) {
    ASSERT_TRUE(writeFile(tmp / "v1", "theirs\n"));
    auto& local = install(false, {tmp / "v1"});
    EXPECT_FALSE(resolve());
    EXPECT_TRUE(local.resolvedTokens().empty());

    auto& unreadable = install(true, {tmp / "not-here"});
    EXPECT_FALSE(resolve());
    EXPECT_TRUE(unreadable.removedPaths().empty());
    // Covers both halves, since they share the document: "theirs" from the non-cloud run was not
    // stored either.
    EXPECT_TRUE(history().empty());
}

}  // namespace
