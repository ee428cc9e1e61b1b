#include "platform/volume.h"
#include "store/paths.h"
#include "store/unicode.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// Makes every volume answer the case question the way the test says.
class CaseProbeScope {
public:
    explicit CaseProbeScope(std::optional<bool> sensitive) {
        platform::volume::setCaseProbeForTesting([sensitive](const std::string&) { return sensitive; });
    }
    ~CaseProbeScope() { platform::volume::setCaseProbeForTesting({}); }
};

TEST(FSNorm, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"},           {"/", "/"},         {"..", "/"},           {"/..", "/"},
        {"a/b", "/a/b"},     {"/a/../../b", "/b"}, {"/a/./b//c/", "/a/b/c"}, {"//x///y", "/x/y"},
        {"/a/b/..", "/a"},   {"/a/.../b", "/a/.../b"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(FS::norm(in), out) << in;
}

TEST(FSIsInside, Table) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    } cases[] = {
        {"/a/b", "/a/b", false},        {"/a/bc", "/a/b", false},  {"/a/x/../b/c.md", "/a/b", true},
        {"/a/b/c.md", "", false},       {"/a/b/c.md", "/", false}, {"/a/b/c.md", "/a/b/", true},
        // Canonically equivalent forms count as the same folder name.
        {"/Caf\u00e9/n.md", "/Cafe\u0301", true},
        {"/Cafe\u0301/n.md", "/Caf\u00e9", true},
        {"/A/b.md", "/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FS::isInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(FSRelativeName, Table) {
    EXPECT_EQ(FS::relativeName("/a/b/c.md", "/a"), "b/c.md");
    EXPECT_EQ(FS::relativeName("/x/y.md", "/a"), "y.md");
    EXPECT_EQ(FS::relativeName("/x/y.md", ""), "y.md");
    EXPECT_EQ(FS::relativeName("/Cafe\u0301/sub/n.md", "/Caf\u00e9"), "sub/n.md");
}

TEST(FSDocKey, HexOfSha256Prefix) {
    // SHA-256("") = e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
    EXPECT_EQ(FS::docKey(""), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(FS::docKey("abc"), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_NE(FS::docKey("/Docs/Note.md"), FS::docKey("/docs/note.md"));
}

// Names made from a document's name: kept when they fit, else cut between
// two characters with a hash of the whole name.
TEST(FSFitName, ShortensOnlyWhatWouldNotFit) {
    const std::string fits(250, 'a');
    EXPECT_EQ(FS::fitName(fits, ".json"), fits + ".json");
    EXPECT_EQ(FS::fitName("b.md", ".json"), "b.md.json");

    // Each name repeats a character of `unit` bytes; the cut must fall
    // between two of them.
    struct Case {
        std::string name;
        size_t unit;
    } cases[] = {
        {std::string(252, 'a') + ".md", 1},
        {std::string(251, 'a') + ".md", 1},
        // Two-byte characters, and a letter with a combining accent, which
        // must stay together.
        {[] { std::string s; for (int i = 0; i < 126; ++i) s += "\u00e9"; return s + ".md"; }(), 2},
        {[] { std::string s; for (int i = 0; i < 84; ++i) s += "e\u0301"; return s + ".md"; }(), 3},
        // Not valid UTF-8: never cut inside a sequence.
        {[] { std::string s; for (int i = 0; i < 83; ++i) s += "\xe4\xb8\xad"; return s + "\xff.md"; }(), 3},
    };
    for (const auto& c : cases) {
        const std::string out = FS::fitName(c.name, ".json");
        EXPECT_LE(out.size(), FS::kNameMax) << c.name;
        ASSERT_TRUE(out.ends_with(".json")) << out;
        const std::string tag = "~" + FS::docKey(c.name).substr(0, 16) + ".json";
        ASSERT_TRUE(out.ends_with(tag)) << out;
        const std::string kept = out.substr(0, out.size() - tag.size());
        EXPECT_TRUE(c.name.starts_with(kept)) << out;
        EXPECT_GT(kept.size(), 200u) << out;
        if (FS::isValidUTF8(c.name)) {
            EXPECT_TRUE(FS::isValidUTF8(out)) << out;
        }
        EXPECT_EQ(kept.size() % c.unit, 0u) << out;
    }
    // Two long names with the same beginning stay apart.
    EXPECT_NE(FS::fitName(std::string(300, 'a') + "1.md", ".json"), FS::fitName(std::string(300, 'a') + "2.md", ".json"));
}

TEST(PathsCanonical, ResolvesLinksThroughExistingAncestor) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "B").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t / "A").c_str(), 0755), 0);
    ASSERT_EQ(symlink((t / "B").c_str(), (t / "A/link").c_str()), 0);
    EXPECT_EQ(Paths::canonical(t / "A/link/new/file.md"), t / "B/new/file.md");
    // ".." is textual: it removes "link", it does not climb out of B.
    EXPECT_EQ(Paths::canonical(t.path() + "//A/./link/../A"), t / "A/A");
    EXPECT_EQ(Paths::canonical(t.path() + "//A/./link/x"), t / "B/x");
    EXPECT_EQ(Paths::canonical("/"), "/");
    EXPECT_EQ(Paths::canonical("/no-such-top-folder-x/y/../z"), "/no-such-top-folder-x/z");
    // A dangling link at the end keeps its own name.
    ASSERT_EQ(symlink((t / "gone").c_str(), (t / "A/dangling.md").c_str()), 0);
    EXPECT_EQ(Paths::canonical(t / "A/dangling.md"), t / "A/dangling.md");
}

TEST(PathsKey, CaseFoldingFollowsTheVolume) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "Docs/Note.md", "x"));
    ASSERT_TRUE(testsupport::writeFile(t / "docs/note.md", "y"));
    {
        CaseProbeScope insensitive(false);
        EXPECT_TRUE(Paths::same(t / "Docs/Note.md", t / "docs/note.md"));
        EXPECT_EQ(Paths::key(t / "Docs/Note.md"), FS::lowerRoot(t / "docs/note.md"));
    }
    {
        CaseProbeScope sensitive(true);
        EXPECT_FALSE(Paths::same(t / "Docs/Note.md", t / "docs/note.md"));
    }
    {
        // A volume that gives no answer counts as case-insensitive.
        CaseProbeScope silent(std::nullopt);
        EXPECT_TRUE(Paths::isCaseInsensitiveVolume(t / "Docs/missing/deeper.md"));
        EXPECT_EQ(Paths::key(t / "Docs/X.md"), FS::lowerRoot(t / "docs/x.md"));
    }
}

TEST(PathsKey, RealLinuxVolumeKeepsCase) {
    // Test folders live on ext4/tmpfs/overlay: case matters, so two files
    // that differ only in case keep different keys.
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "Note.md", "x"));
    ASSERT_TRUE(testsupport::writeFile(t / "note.md", "y"));
    EXPECT_FALSE(Paths::isCaseInsensitiveVolume(t / "Note.md"));
    EXPECT_FALSE(Paths::same(t / "Note.md", t / "note.md"));
}

TEST(PathsKey, NFCAndLinks) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "real/Caf\u00e9.md", "x"));
    ASSERT_EQ(symlink((t / "real").c_str(), (t / "via").c_str()), 0);
    EXPECT_TRUE(Paths::same(t / "via/Cafe\u0301.md", t / "real/Caf\u00e9.md"));
    EXPECT_EQ(Paths::key(t / "via/Cafe\u0301.md"), t / "real/Caf\u00e9.md");
    // Equal texts never touch the disk.
    EXPECT_TRUE(Paths::same("/nowhere/Caf\u00e9", "/nowhere/Cafe\u0301"));
}

TEST(PathsKey, InvalidUTF8KeepsItsBytes) {
    CaseProbeScope insensitive(false);
    const std::string bad = "/nowhere/B\xff\xfe.md";
    const std::string key = Paths::key(bad);
    EXPECT_EQ(key, bad);
}

TEST(PathsIsInTrash, Table) {
    const std::string own = std::string(getenv("HOME")) + "/.local/share/Trash/files/a.md";
    struct Case {
        std::string path;
        bool trash;
    } cases[] = {
        {"/Users/u/.Trash", false},
        {"/Users/u/.Trash/a.md", true},
        {"/Volumes/Disk/.Trashes/501/a.md", true},
        {"/Users/u/.trash/a.md", false},
        {own, true},
        {"/media/usb/.Trash-" + std::to_string(getuid()) + "/files/a.md", true},
        {"/home/u/Notes/a.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::isInTrash(c.path), c.trash) << c.path;
}

}  // namespace
