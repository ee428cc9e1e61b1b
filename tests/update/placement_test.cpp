/*
 * Tests the rules that decide whether a running copy may be replaced by a downloaded archive, and
 * whether the user is offered to move it off removable or read-only media. Three of the tests run
 * tables of hand-made values or paths through those decisions, and a failing row prints its name
 * or path. The last one builds a real program folder on a scratch mount, turns the mount read-only
 * and hands what placementOf() reports to shouldOfferMove(). The folder has to be written before
 * the mount is turned, as nothing can be added to it afterwards.
 */
#include "update/placement.h"

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using update::Placement;

const std::string kDigest(64, 'a');

update::Release release(std::optional<std::string> zipUrl, std::optional<std::string> sha) {
    update::Release r;
    r.version = "2.0";
    r.url = "https://example.org/noravi";
    r.zipUrl = std::move(zipUrl);
    r.zipSha256 = std::move(sha);
    return r;
}

TEST(PlacementTest, InstallPlanConditions) {
    // In order: is a bundle, is on removable or read-only media, folder writable, root writable,
    // holds noravi alone. The rows with another placement flip one of these each, so a wrong
    // result points to that one condition.
    const Placement good{true, false, true, true, true};
    struct Case {
        const char* name;
        std::optional<std::string> zipUrl, sha;
        Placement placement;
        bool plan;
    };
    const Case cases[] = {
        {"all well", "https://example.org/n.zip", kDigest, good, true},
        {"scheme in capitals", "HTTPS://example.org/n.zip", kDigest, good, true},
        {"digest in capitals with spaces", "https://example.org/n.zip", "  " + std::string(64, 'F') + "\n", good, true},
        {"http archive", "http://example.org/n.zip", kDigest, good, false},
        {"no archive", std::nullopt, kDigest, good, false},
        {"archive not a URL", "https://exa mple.org/n.zip", kDigest, good, false},
        {"relative archive", "n.zip", kDigest, good, false},
        {"no host", "https:///n.zip", kDigest, good, false},
        {"no digest", "https://example.org/n.zip", std::nullopt, good, false},
        {"63 digits", "https://example.org/n.zip", std::string(63, 'a'), good, false},
        {"65 digits", "https://example.org/n.zip", std::string(65, 'a'), good, false},
        {"a letter after f", "https://example.org/n.zip", std::string(63, 'a') + "g", good, false},
        {"not a bundle", "https://example.org/n.zip", kDigest, Placement{false, false, true, true, true}, false},
        {"a folder holding more than noravi", "https://example.org/n.zip", kDigest,
         Placement{true, false, true, true, false}, false},
        {"removable or read-only", "https://example.org/n.zip", kDigest, Placement{true, true, true, true, true}, false},
        {"folder not writable", "https://example.org/n.zip", kDigest, Placement{true, false, false, true, true}, false},
        {"root not writable", "https://example.org/n.zip", kDigest, Placement{true, false, true, false, true}, false},
    };
    for (const auto& c : cases) {
        const auto plan = update::installPlan(release(c.zipUrl, c.sha), c.placement);
        EXPECT_EQ(plan.has_value(), c.plan) << c.name;
        // Both are tested so that an unexpected plan is reported once, above, and the rows without
        // an archive URL are not dereferenced.
        if (plan && c.plan) {
            EXPECT_EQ(plan->archiveUrl, *c.zipUrl) << c.name;
            // The digest is normalised, not just accepted: two spaces, 64 times F and a line
            // break, 67 characters, come out as 64 times f.
            EXPECT_EQ(plan->digest.size(), 64u) << c.name;
            EXPECT_EQ(plan->digest.find_first_not_of("0123456789abcdef"), std::string::npos) << c.name;
        }
    }
}

TEST(PlacementTest, OfferConditions) {
    struct Case {
        const char* name;
        Placement placement;
        bool suppressed, offered, offer;
    };
    // Writability plays no part in the offer; the move itself checks it.
    const Case cases[] = {
        {"bundle on removable media", {true, true, false, false, true}, false, false, true},
        // Copied as a whole, it would take along all else the medium holds.
        {"a shared prefix on removable media", {true, true, false, false, false}, false, false, false},
        {"bundle in a writable place", {true, false, true, true, true}, false, false, false},
        {"not a bundle", {false, true, false, false, true}, false, false, false},
        {"never ask again", {true, true, false, false, true}, true, false, false},
        {"offered earlier in this run", {true, true, false, false, true}, false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::shouldOfferMove(c.placement, c.suppressed, c.offered), c.offer) << c.name;
}

TEST(PlacementTest, RemovablePlaces) {
    struct Case {
        const char* path;
        bool removable;
    };
    // Whole path components count, and from the root: /mediaplayer is not /media, /home/ann/mnt is
    // not /mnt, and /run/user is not /run/media.
    const Case cases[] = {
        {"/media/ann/STICK/noravi", true}, {"/run/media/ann/STICK/noravi", true},
        {"/mnt/cd/noravi", true},          {"/home/ann/.local/opt/noravi", false},
        {"/opt/noravi", false},            {"/mediaplayer/noravi", false},
        {"/home/ann/mnt/noravi", false},   {"/run/user/1000/noravi", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::isRemovablePlace(c.path), c.removable) << c.path;
}

TEST(PlacementTest, ReadOnlyFileSystemAndWhatItDoesToTheBundle) {
    testsupport::TempDir dir;
    testsupport::ScratchMount mount(dir.path());
    // Where no scratch mount can be made, the test is skipped with the reason instead of failing.
    if (!mount.ok())
        GTEST_SKIP() << mount.error();
    const std::string root = dir / "noravi";
    ASSERT_TRUE(testsupport::writeFile(root + "/bin/noravi", "x"));
    ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json",
                                       R"({"build":1,"key_id":"","name":"noravi","version":"1.0"})"));
    // The list names the three files of the folder, itself included.
    ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files",
                                       "bin/noravi\nshare/noravi/bundle.json\nshare/noravi/files\n"));
    EXPECT_FALSE(update::isReadOnlyFileSystem(root));
    auto bundle = update::Bundle::locate(root + "/bin/noravi");
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(update::placementOf(bundle).onDiskImageOrTranslocated);

    ASSERT_TRUE(mount.makeReadOnly());
    EXPECT_TRUE(update::isReadOnlyFileSystem(root));
    // The bundle found before the change is used again; its placement is worked out anew, so the
    // same folder now counts as read-only.
    const auto placement = update::placementOf(bundle);
    EXPECT_TRUE(placement.bundle);
    EXPECT_TRUE(placement.onDiskImageOrTranslocated);
    // The two false arguments say that the user has not turned the offer off and has not had it in
    // this run.
    EXPECT_TRUE(update::shouldOfferMove(placement, false, false));

    // Writability as injected (this test may run as root, who writes anywhere).
    const auto readOnly = update::placementOf(bundle, [](const std::filesystem::path&) { return false; });
    EXPECT_FALSE(readOnly.folderWritable);
    EXPECT_FALSE(readOnly.rootWritable);
    // No bundle at all is a valid input and gives a placement that says so.
    EXPECT_FALSE(update::placementOf(std::nullopt).bundle);
}

}  // namespace
