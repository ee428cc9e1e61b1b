/*
 * Checks how a program folder is recognised and when it counts as holding nothing foreign. The
 * tests build small folders on disk with makeBundle(), then read the manifest, locate the bundle
 * from the path of its program, or compare the folder with its list of files. Each table case gets
 * a new TempDir, so no case sees another's files. The last test covers the ids derived from public
 * keys.
 */
#include "update/bundle.h"
#include "update/verify.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Compact and with its members in alphabetical order, because a test below compares manifestText()
// with it character by character.
const char* const kManifest = R"({"build":7,"key_id":"0123456789abcdef","name":"noravi","version":"1.2.0"})";

// An empty manifest means that no bundle.json is written at all. It writes no list of files
// either; a test that needs one adds it. A failed ASSERT leaves only this helper, not the calling
// test.
void makeBundle(const std::string& root, const std::string& manifest = kManifest) {
    ASSERT_TRUE(testsupport::writeFile(root + "/bin/noravi", "#!/bin/sh\n"));
    ::chmod((root + "/bin/noravi").c_str(), 0755);
    if (!manifest.empty()) {
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json", manifest));
    }
}

TEST(BundleTest, ManifestMembersAndTheirTypes) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Four members are required, each with its own type; an unknown one such as "extra" is
    // ignored, and an empty key_id is accepted.
    const Case cases[] = {
        {kManifest, true},
        {R"({"build":1,"key_id":"","name":"noravi","version":"0.1.0","extra":[1]})", true},
        {R"({"key_id":"k","name":"noravi","version":"1"})", false},          // no build
        {R"({"build":"7","key_id":"k","name":"noravi","version":"1"})", false},  // build as text
        {R"({"build":7,"name":"noravi","version":"1"})", false},               // no key id
        {R"({"build":7,"key_id":"k","name":"noravi","version":1})", false},    // version as number
        {R"({"build":7,"key_id":"k","version":"1"})", false},                  // no name
        {"[1,2]", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Only the manifest is written, so reading it cannot depend on the program being there.
        ASSERT_TRUE(testsupport::writeFile(dir / "share/noravi/bundle.json", c.text));
        EXPECT_EQ(update::readManifest(dir.path()).has_value(), c.valid) << c.text;
    }
    TempDir dir;
    makeBundle(dir.path());
    const auto m = update::readManifest(dir.path());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "noravi");
    EXPECT_EQ(m->version, "1.2.0");
    EXPECT_EQ(m->build, 7);
    EXPECT_EQ(m->keyId, "0123456789abcdef");
    // The round trip: what was read is written back as the very same text.
    EXPECT_EQ(update::manifestText(*m), kManifest);
}

TEST(BundleTest, LocatesTheRootOfTheRunningProgram) {
    TempDir dir;
    // The space in the path checks that the location is taken as it is, not split.
    const std::string root = dir / "my apps/noravi";
    makeBundle(root);
    const auto b = update::Bundle::locate(root + "/bin/noravi");
    ASSERT_TRUE(b);
    // Compared in canonical form, since the temporary folder may itself be reached through a link.
    EXPECT_EQ(b->root, fs::canonical(root));
    EXPECT_EQ(b->program(), fs::canonical(root) / "bin/noravi");
    EXPECT_EQ(b->manifest.version, "1.2.0");

    // Found through a link and a path with "..", as /proc/self/exe would be.
    fs::create_directory_symlink(root, dir / "link");
    const auto viaLink = update::Bundle::locate(dir / "link/bin/../bin/noravi");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->root, fs::canonical(root));
}

TEST(BundleTest, WhatIsNoBundle) {
    TempDir dir;
    makeBundle(dir / "nomanifest", "");
    EXPECT_FALSE(update::Bundle::locate(dir / "nomanifest/bin/noravi"));
    // The manifest is there and is valid JSON, but lacks the required members.
    makeBundle(dir / "bad", "{}");
    EXPECT_FALSE(update::Bundle::locate(dir / "bad/bin/noravi"));
    // The program elsewhere than bin/noravi.
    makeBundle(dir / "other");
    // "other" is a whole bundle, so the two refusals that follow can only come from the place or
    // the name of the program.
    ASSERT_TRUE(testsupport::writeFile(dir / "other/noravi", "x"));
    EXPECT_FALSE(update::Bundle::locate(dir / "other/noravi"));
    ASSERT_TRUE(testsupport::writeFile(dir / "other/bin/noravi-test", "x"));
    EXPECT_FALSE(update::Bundle::locate(dir / "other/bin/noravi-test"));
    EXPECT_FALSE(update::Bundle::locate(dir / "missing/bin/noravi"));
    // A program of the distribution (or of the administrator) is never one,
    // whatever lies beside it.
    EXPECT_FALSE(update::Bundle::locate("/usr/bin/noravi"));
    // The test program itself is no bundle.
    EXPECT_FALSE(update::Bundle::running());
}

// A folder is noravi's alone when its list of files names everything in
// it: only such a folder is ever replaced by an update or a move.
TEST(BundleTest, AFolderHoldsOnlyItsOwnWhenItsListNamesAllInIt) {
    // The list names itself too, as it is one of the files in the folder. It ends in a line break
    // so that cases can append a line to it.
    const std::string list = "bin/noravi\nshare/noravi/bundle.json\nshare/noravi/files\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> change;
        bool own;
    };
    // The list is an upper bound: a listed file may be missing, but anything unlisted, even an
    // empty folder, makes the answer false. A list that is absent, empty or names a path outside
    // the folder also gives false.
    const Case cases[] = {
        {"as installed", [](const std::string&) {}, true},
        {"a listed file gone", [](const std::string& root) { fs::remove(root + "/bin/noravi"); }, true},
        {"a listed link",
         [&](const std::string& root) {
             // A link is fine as long as it is listed under its own name; it stands for itself,
             // not for bundle.json.
             fs::create_symlink("bundle.json", root + "/share/noravi/b");
             ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files", list + "share/noravi/b\n"));
         },
         true},
        {"another program beside it",
         [](const std::string& root) { ASSERT_TRUE(testsupport::writeFile(root + "/bin/other", "x")); }, false},
        {"the user's files in a folder of its own",
         [](const std::string& root) { ASSERT_TRUE(testsupport::writeFile(root + "/share/Trash/files/a.md", "x")); },
         false},
        {"an empty folder", [](const std::string& root) { fs::create_directories(root + "/share/empty"); }, false},
        {"a listed file that is a folder",
         [](const std::string& root) {
             // The name is still listed, but a folder now stands where a file should be, and a
             // folder could hold anything.
             fs::remove(root + "/bin/noravi");
             fs::create_directories(root + "/bin/noravi");
         },
         false},
        {"a folder on the way that is a link",
         [](const std::string& root) {
             // bin/noravi can still be opened through the link, yet the file really lies at
             // elsewhere/noravi, which no line names.
             fs::rename(root + "/bin", root + "/elsewhere");
             fs::create_directory_symlink("elsewhere", root + "/bin");
         },
         false},
        {"no list", [](const std::string& root) { fs::remove(root + "/share/noravi/files"); }, false},
        {"an empty list",
         [](const std::string& root) { ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files", "\n")); }, false},
        {"a list naming what lies above",
         [&](const std::string& root) { ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files", list + "../x\n")); },
         false},
        {"a list naming an absolute path",
         [&](const std::string& root) { ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files", list + "/etc\n")); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string root = dir / "prefix";
        makeBundle(root);
        // Written before the change, so a case can remove or replace the list. At this point it
        // names exactly the three files in the folder.
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/files", list));
        c.change(root);
        EXPECT_EQ(update::holdsOnlyItsOwn(root), c.own);
    }
}

TEST(BundleTest, KeyIdIsTheStartOfTheRawKeysDigest) {
    // The id names the key, not its spelling: the SHA-256 of the 32 raw
    // bytes (here 32 zero bytes, whose digest begins 66687aadf862bd77).
    EXPECT_EQ(update::keyIdOf("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), "66687aadf862bd77");
    EXPECT_NE(update::keyIdOf("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="),
              update::keyIdOf("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
    // Not a key: no id.
    EXPECT_FALSE(update::keyIdOf("abc"));
    // This is well-formed Base64, but it decodes to 3 bytes instead of 32.
    EXPECT_FALSE(update::keyIdOf("AAAA"));
}

}  // namespace
