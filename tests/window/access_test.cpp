// The places a window's page may reach: reading (and changing), creating in
// a folder, serving a picture, and opening the folder of a granted file.
#include "window/access.h"

#include "platform/volume.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class Access : public ::testing::Test {
protected:
    void SetUp() override {
        t = tmp.path();
        // Only folders and links are made. The files named in the tests, such as w/a.md or
        // gf/one.md, never exist, so the answers must come from the paths alone.
        for (auto d : {"w/sub", "wc", "out", "home", "granted", "gf/sub", "doc"})
            fs::create_directories(t + "/" + d);
        fs::create_symlink(t + "/w", t + "/lnk");
        fs::create_symlink(t + "/out", t + "/w/leak");
        folder = t + "/w";
        doc = t + "/doc/d.md";
        // Granted files and folders are stored as keys, the form in which the sets are compared,
        // and not as plain paths.
        grantedFiles = {Paths::key(t + "/gf/one.md")};
        grantedDirs = {Paths::key(t + "/granted")};
        FS::setRoot(t + "/home");
    }
    // The root and the case probe outlive a fixture object, so both are put back here; otherwise
    // the next test would run with this one's settings.
    void TearDown() override {
        FS::setRoot("");
        platform::volume::setCaseProbeForTesting({});
    }
    // Built anew at each call, so a test can change a field between two checks and the next check
    // sees it.
    AccessPlaces places() { return {folder, doc, grantedFiles, grantedDirs}; }

    TempDir tmp;
    std::string t, folder;
    std::optional<std::string> doc;
    std::set<std::string> grantedFiles, grantedDirs;
};

// -1: not asked for this row.
struct Row {
    std::optional<std::string> path;  // "@" stands for the temporary folder
    int read, create, image;
};

TEST_F(Access, Table) {
    const std::string unsaved = FS::supportDir() + "/unsaved";
    // The row with a NUL gives its length, 9, because a plain literal would end at the NUL and
    // test "@/w/a" instead.
    const Row rows[] = {
        {"@/w/a.md", 1, -1, 0},
        {"@/w", 1, 1, 0},
        {"@/w/new/deeper.md", 1, 1, -1},
        {"@/w/sub", 1, 1, -1},
        {"@/w/pic.PNG", 1, -1, 1},
        {"@/w/.png", 1, -1, 0},
        {"@/wc/x.md", 0, 0, -1},            // a sibling whose name begins like the folder's
        {"@/wc/pic.png", -1, -1, 0},
        {"@/lnk/a.md", 1, 1, -1},           // a link that leads into the folder
        {"@/w/leak/o.md", 0, 0, -1},        // a link inside the folder that leads out
        {"@/w/leak/p.png", -1, -1, 0},
        {"@/w/leak/../a.md", 0, 0, 0},      // not in normal form: refused outright
        {"@/w/./a.md", 0, 0, -1},
        {"@/w//a.md", 0, 0, -1},
        {"@/w/a.md/", 0, 0, -1},
        {std::string("@/w/a\0.md", 9), 0, 0, -1},
        {"a.md", 0, 0, 0},
        {"", 0, 0, 0},
        {std::nullopt, 0, 0, -1},
        {"@/home/x.md", 1, 1, 0},           // the writing folder
        {"@/home/p.png", -1, -1, 1},
        {"@/granted/x.md", 1, 1, -1},
        {"@/granted", 1, 1, -1},
        {"@/gf/one.md", 1, -1, -1},         // a granted file ...
        {"@/gf/two.md", 0, -1, -1},         // ... grants nothing beside it
        {"@/gf", 0, 0, -1},
        {"@/gf/pic.png", -1, -1, 1},        // except pictures
        {"@/gf/sub/pic.png", -1, -1, 1},
        {"@/doc/d.md", 1, -1, 0},           // the window's own document
        {"@/doc/other.md", 0, -1, -1},
        {"@/doc", 0, 0, -1},                // not granted: nothing to create beside it
        {"@/doc/p.png", -1, -1, 1},
        {"@/out/o.md", 0, 0, 0},
        {"/", 0, 0, -1},
        {unsaved + "/u.md", 1, -1, -1},     // rescue copies: readable from every window
        {unsaved, 1, 0, -1},
        {unsaved + "/p.png", -1, -1, 0},
    };
    for (const Row& row : rows) {
        std::optional<std::string> p = row.path;
        // Only a leading "@" is replaced: "@/w/a.md" becomes t + "/w/a.md", while "a.md", "" and
        // "/" are passed as they stand.
        if (p && p->rfind("@", 0) == 0)
            p = t + p->substr(1);
        std::string name = p ? *p : "(absent)";
        if (row.read >= 0) {
            EXPECT_EQ(mayReadPath(places(), p), row.read == 1) << "read " << name;
        }
        if (row.create >= 0) {
            EXPECT_EQ(mayCreateIn(places(), p), row.create == 1) << "create " << name;
        }
        // mayServeImage takes a plain string, so a row without a path cannot be asked this
        // question.
        if (row.image >= 0 && p) {
            EXPECT_EQ(mayServeImage(places(), *p), row.image == 1) << "image " << name;
        }
    }
}

// In the table, neither the window's own document nor a granted file is enough to create in its
// folder. Here the same document is both, and that opens its folder and the folders below it, even
// assets, which does not exist yet. The folder above stays closed.
TEST_F(Access, CreatingBesideAGrantedDocument) {
    grantedFiles.insert(Paths::key(*doc));
    EXPECT_TRUE(mayCreateIn(places(), t + "/doc"));
    EXPECT_TRUE(mayCreateIn(places(), t + "/doc/assets"));
    EXPECT_FALSE(mayCreateIn(places(), t));
}

// All three kinds of folder are set to "/" at once: a granted one, the writing folder and the
// window's own. If "/" were treated as an ordinary folder, any one of them would open the whole
// disk, and the checks on /out would fail.
TEST_F(Access, RootFolderGrantsNothing) {
    grantedDirs.insert("/");
    FS::setRoot("/");
    folder = "/";
    EXPECT_FALSE(mayReadPath(places(), t + "/out/o.md"));
    EXPECT_FALSE(mayCreateIn(places(), t + "/out"));
    EXPECT_FALSE(mayServeImage(places(), t + "/out/p.png"));
}

// An empty folder must not act as a prefix of every path. The writing folder is judged separately
// and still answers yes.
TEST_F(Access, EmptyWindowFolderHoldsNothing) {
    folder = "";
    EXPECT_FALSE(mayReadPath(places(), t + "/w/a.md"));
    EXPECT_TRUE(mayReadPath(places(), t + "/home/a.md"));
}

// The first check runs on the real volume and expects /W and /w to be held apart, so it needs a
// temporary folder where letter case counts.
TEST_F(Access, LetterCaseFollowsTheVolume) {
    const std::string other = t + "/W/A.md";
    EXPECT_FALSE(mayReadPath(places(), other));
    platform::volume::setCaseProbeForTesting([](const std::string&) { return std::optional<bool>(false); });
    // The key from SetUp was made before the probe was changed. It is made again so that the
    // stored key and the path asked about follow the same case rule.
    grantedFiles = {Paths::key(t + "/gf/one.md")};
    EXPECT_TRUE(mayReadPath(places(), other));
    EXPECT_TRUE(mayReadPath(places(), t + "/GF/ONE.md"));
}

// Only the direct parent counts, written without a trailing slash; neither a folder below it nor
// one further up will do.
TEST_F(Access, ParentOfAGrantedFile) {
    EXPECT_TRUE(isParentOfGrantedFile(grantedFiles, t + "/gf"));
    EXPECT_FALSE(isParentOfGrantedFile(grantedFiles, t + "/gf/sub"));
    EXPECT_FALSE(isParentOfGrantedFile(grantedFiles, t));
    EXPECT_FALSE(isParentOfGrantedFile(grantedFiles, "/"));
    EXPECT_FALSE(isParentOfGrantedFile(grantedFiles, t + "/gf/"));
    EXPECT_FALSE(isParentOfGrantedFile(grantedFiles, std::nullopt));
    // /x.md lies directly in "/", so here the root really is the parent and is still refused. The
    // earlier check on "/" could not show that, as no granted file lay there.
    std::set<std::string> atRoot = {Paths::key("/x.md")};
    EXPECT_FALSE(isParentOfGrantedFile(atRoot, "/"));
}

// A folder counts as inside itself, and a prefix must end at a slash: "/a/bc" is not in "/a/b". As
// a folder, "/" or "" holds nothing. An extension is looked for in the last part of the path only,
// and a leading dot does not start one.
TEST(AccessHelpers, InsideAndExtensions) {
    EXPECT_TRUE(isPathInside("/a/b", "/a/b"));
    EXPECT_TRUE(isPathInside("/a/b/c", "/a/b"));
    EXPECT_FALSE(isPathInside("/a/bc", "/a/b"));
    EXPECT_FALSE(isPathInside("/a", "/"));
    EXPECT_FALSE(isPathInside("/a", ""));
    EXPECT_EQ(lowercaseExtension("/x/Photo.JPG"), "jpg");
    EXPECT_EQ(lowercaseExtension("/x.d/file"), "");
    EXPECT_EQ(lowercaseExtension("/x/.hidden"), "");
    // Pins the size of the list, so adding or removing an image type has to be matched here.
    EXPECT_EQ(imageExtensions().size(), 11u);
}

}  // namespace
