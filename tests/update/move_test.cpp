// The move into the applications folder and the desktop entry it leaves,
// on real folders.
#include "update/bundle.h"
#include "update/desktop_entry.h"
#include "update/move.h"

#include "tests/support/desktop_session.h"
#include "tests/support/release_kit.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using update::MoveResult;

constexpr pid_t kPid = 4242;

void makeBundle(const fs::path& root, const std::string& version) {
    ASSERT_TRUE(testsupport::writeFile(root / "bin/noravi", "#!/bin/sh\n"));
    ASSERT_EQ(::chmod((root / "bin/noravi").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(root / "share/noravi/bundle.json", update::manifestText({"noravi", version, 1, ""})));
    ASSERT_TRUE(testsupport::writeFile(root / "share/applications/page.noravi.Noravi.desktop",
                                       "[Desktop Entry]\n# kept\nType=Application\nName=noravi\n"
                                       "Name[zh_CN]=noravi\nExec=noravi %U\nIcon=page.noravi.Noravi\n"
                                       "MimeType=text/markdown;text/x-markdown;\n"));
    ASSERT_TRUE(testsupport::writeFile(root / "share/icons/hicolor/scalable/apps/page.noravi.Noravi.svg", "<svg/>"));
    ASSERT_TRUE(testsupport::writeFileList(root));
}

std::string versionAt(const fs::path& root) {
    const auto manifest = update::readManifest(root);
    return manifest ? manifest->version : "<none>";
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Move : public ::testing::Test {
protected:
    TempDir dir;
    fs::path source = dir / "media/STICK/noravi";
    fs::path target = dir / "home/.local/opt/noravi";
};

TEST_F(Move, CopiesIntoAFolderThatDoesNotExistYet) {
    makeBundle(source, "new");
    // Read-only media: the copy must still be the user's to replace later.
    ::chmod((source / "bin/noravi").c_str(), 0555);
    ::chmod((source / "bin").c_str(), 0555);
    EXPECT_EQ(update::moveToApplications(source, target, kPid), MoveResult::moved);
    EXPECT_EQ(versionAt(target), "new");
    EXPECT_EQ(versionAt(source), "new");
    struct stat st {};
    ASSERT_EQ(::stat((target / "bin/noravi").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    ASSERT_EQ(::stat((target / "bin").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"noravi"});
}

TEST_F(Move, ReplacesAnOlderCopyAndClearsLeftovers) {
    makeBundle(source, "new");
    makeBundle(target, "old");
    makeBundle(target.parent_path() / ".noravi-install-4242", "half-done");
    makeBundle(target.parent_path() / ".noravi-old-4242", "older");
    EXPECT_EQ(update::moveToApplications(source, target, kPid), MoveResult::moved);
    EXPECT_EQ(versionAt(target), "new");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"noravi"});
}

TEST_F(Move, Failures) {
    makeBundle(target, "old");
    // Nothing to copy.
    EXPECT_EQ(update::moveToApplications(dir / "nothing", target, kPid), MoveResult::copyFailed);
    EXPECT_EQ(versionAt(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"noravi"});

    // A folder this user may not write (as the injected answer says: tests
    // may run as root).
    makeBundle(source, "new");
    const fs::path denied = target.parent_path();
    EXPECT_EQ(update::moveToApplications(source, target, kPid, [&](const fs::path& p) { return p != denied; }),
              MoveResult::notWritable);
    EXPECT_EQ(versionAt(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"noravi"});

    // A file where the folder should be.
    ASSERT_TRUE(testsupport::writeFile(dir / "file/opt", "x"));
    EXPECT_EQ(update::moveToApplications(source, dir / "file/opt/noravi", kPid), MoveResult::notWritable);
}

// NORAVI_INSTALL_DIR names the program folder itself: whatever else it
// names is never replaced.
TEST_F(Move, OnlyACopyOfNoraviHoldingItsOwnFilesOrNothingIsReplaced) {
    struct Case {
        const char* what;
        std::function<void()> make;
        MoveResult result;
    };
    const Case cases[] = {
        {"a folder of other programs and notes",
         [&] {
             ASSERT_TRUE(testsupport::writeFile(target / "bin/other", "#!/bin/sh\n"));
             ASSERT_TRUE(testsupport::writeFile(target / "notes/plan.md", "# plan"));
         },
         MoveResult::notOurs},
        {"a copy of noravi with other files in it",
         [&] {
             makeBundle(target, "old");
             ASSERT_TRUE(testsupport::writeFile(target / "share/Trash/files/old.md", "# old"));
         },
         MoveResult::notOurs},
        {"a copy of noravi without its list of files",
         [&] {
             makeBundle(target, "old");
             fs::remove(target / "share/noravi/files");
         },
         MoveResult::notOurs},
        {"another program's folder with a manifest",
         [&] {
             makeBundle(target, "old");
             ASSERT_TRUE(testsupport::writeFile(target / "share/noravi/bundle.json",
                                                update::manifestText({"other", "1", 1, ""})));
         },
         MoveResult::notOurs},
        {"a file", [&] { ASSERT_TRUE(testsupport::writeFile(target, "x")); }, MoveResult::notOurs},
        {"a link to a copy of noravi",
         [&] {
             makeBundle(dir / "elsewhere", "old");
             fs::create_directories(target.parent_path());
             fs::create_directory_symlink(dir / "elsewhere", target);
         },
         MoveResult::notOurs},
        {"an empty folder", [&] { fs::create_directories(target); }, MoveResult::moved},
    };
    makeBundle(source, "new");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target.parent_path());
        fs::remove_all(dir / "elsewhere");
        c.make();
        const std::string before = testsupport::treeOf(target.parent_path());
        EXPECT_EQ(update::moveToApplications(source, target, kPid), c.result);
        if (c.result == MoveResult::moved) {
            EXPECT_EQ(versionAt(target), "new");
        } else {
            EXPECT_EQ(testsupport::treeOf(target.parent_path()), before) << "nothing is changed";
        }
    }
}

TEST_F(Move, AnOlderCopyThatCannotBeMovedAsideStays) {
    makeBundle(source, "new");
    fs::create_directories(target);
    // A mount point cannot be renamed.
    testsupport::ScratchMount mount(target.string());
    if (!mount.ok())
        GTEST_SKIP() << mount.error();
    makeBundle(target, "old");
    EXPECT_EQ(update::moveToApplications(source, target, kPid), MoveResult::replaceFailed);
    EXPECT_EQ(versionAt(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"noravi"});
}

TEST(DesktopEntry, StartsTheBundlesProgramWhereverItLies) {
    // "%" starts the entry's field codes, and GLib looks for the program
    // before it expands them.
    for (const std::string place : {"opt/noravi", "my apps/it's \"mine\" $HOME \\ `x`/noravi", "100% mine/noravi"}) {
        SCOPED_TRACE(place);
        TempDir dir;
        const fs::path root = dir / place;
        makeBundle(root, "1");
        const fs::path marker = dir / "marker";
        ASSERT_TRUE(testsupport::writeFile(root / "bin/noravi", "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n"));
        const fs::path data = dir / "data";
        ASSERT_EQ(update::integrateWithDesktop(root, data), update::Integration::done);
        const fs::path entry = data / "applications/page.noravi.Noravi.desktop";
        EXPECT_EQ(update::desktopEntryRoot(data), root) << "the program folder the entry starts";
        EXPECT_EQ(testsupport::fileOrMissing(data / "icons/hicolor/scalable/apps/page.noravi.Noravi.svg"), "<svg/>");
        const std::string text = testsupport::fileOrMissing(entry);
        EXPECT_NE(text.find("# kept\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Name[zh_CN]=noravi\n"), std::string::npos) << text;
        EXPECT_NE(text.find("MimeType=text/markdown;text/x-markdown;\n"), std::string::npos) << text;
        if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "' >/dev/null").c_str()), 0)
                << text;
        }

        // The desktop starts the bundle's program with the file it is handed,
        // as a file manager's "Open With" does.
        const fs::path doc = dir / "a 100% note.md";
        ASSERT_TRUE(testsupport::writeFile(doc, "# a"));
        EXPECT_EQ(update::runToolAndWait({"gio", "launch", entry.string(), doc.string()}), 0) << text;
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(marker); }, 30)) << text;
        EXPECT_EQ(testsupport::fileOrMissing(marker), doc.string() + "\n");

        // Written once: a second call leaves the file alone.
        testsupport::setMTime(entry.string(), 1000);
        ASSERT_EQ(update::integrateWithDesktop(root, data), update::Integration::done);
        struct stat st {};
        ASSERT_EQ(::stat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000);
    }
    TempDir empty;
    EXPECT_EQ(update::integrateWithDesktop(empty / "none", empty / "data"), update::Integration::failed);
}

// An icon cache hides the icons other programs put beside it later unless
// they refresh it: none is made, one already there is kept up to date.
TEST(DesktopEntry, RefreshesOnlyAnIconCacheThatIsThere) {
    if (update::runToolAndWait({"sh", "-c", "command -v gtk-update-icon-cache"}) != 0)
        GTEST_SKIP() << "gtk-update-icon-cache is not installed";
    TempDir dir;
    const fs::path root = dir / "opt/noravi";
    makeBundle(root, "1");
    const fs::path cache = dir / "data/icons/hicolor/icon-theme.cache";
    ASSERT_EQ(update::integrateWithDesktop(root, dir / "data"), update::Integration::done);
    EXPECT_FALSE(fs::exists(cache));

    const fs::path other = dir / "other";
    ASSERT_TRUE(testsupport::writeFile(other / "icons/hicolor/icon-theme.cache", "stale"));
    ASSERT_EQ(update::integrateWithDesktop(root, other), update::Integration::done);
    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(other / "icons/hicolor/icon-theme.cache", bytes));
    EXPECT_NE(bytes, "stale");
    EXPECT_NE(bytes.find("page.noravi.Noravi"), std::string::npos);
}

// A desktop entry is UTF-8 text: a program folder whose path is not cannot be
// named in one that the desktop can read, so none is written.
TEST(DesktopEntry, APathThatIsNotTextGetsNoEntry) {
    TempDir dir;
    const fs::path root = dir / "caf\xE9/noravi";
    makeBundle(root, "1");
    EXPECT_EQ(update::integrateWithDesktop(root, dir / "data"), update::Integration::notText);
    EXPECT_FALSE(fs::exists(dir / "data"));
}

// After an update, the entry and icon follow the copy only where the move
// wrote them for it: an entry of another copy stays that copy's, and an
// update writes no entry, icon or cache where there was none.
TEST(DesktopEntry, AnUpdateRefreshesOnlyTheEntryOfItsOwnCopy) {
    TempDir dir;
    const fs::path root = dir / "opt/noravi", other = dir / "elsewhere/noravi", data = dir / "data";
    makeBundle(root, "2");
    makeBundle(other, "1");
    const fs::path entry = data / "applications/page.noravi.Noravi.desktop";
    const fs::path icon = data / "icons/hicolor/scalable/apps/page.noravi.Noravi.svg";
    const fs::path mimeCache = data / "applications/mimeinfo.cache";
    const bool mimeTool = update::runToolAndWait({"sh", "-c", "command -v update-desktop-database"}) == 0;

    // No entry: nothing is written.
    EXPECT_FALSE(update::refreshDesktopIntegration(root, data));
    EXPECT_FALSE(fs::exists(data));

    // Another copy's entry stays as it is.
    ASSERT_EQ(update::integrateWithDesktop(other, data), update::Integration::done);
    fs::remove(mimeCache);
    const std::string others = testsupport::treeOf(data);
    EXPECT_FALSE(update::refreshDesktopIntegration(root, data));
    EXPECT_EQ(testsupport::treeOf(data), others);
    EXPECT_EQ(update::desktopEntryRoot(data), other);

    // This copy's entry, from an older release, is brought up to date, with
    // its icon; a MIME cache only where there is one.
    ASSERT_TRUE(testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=noravi\nExec=\"" +
                                                  (root / "bin/noravi").string() + "\" %U\n"));
    fs::remove(icon);
    EXPECT_TRUE(update::refreshDesktopIntegration(root, data));
    EXPECT_NE(testsupport::fileOrMissing(entry).find("MimeType=text/markdown;"), std::string::npos);
    EXPECT_EQ(testsupport::fileOrMissing(icon), "<svg/>");
    EXPECT_FALSE(fs::exists(mimeCache));
    if (mimeTool) {
        ASSERT_TRUE(testsupport::writeFile(mimeCache, "[MIME Cache]\n"));
        ASSERT_TRUE(testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=noravi\nExec=\"" +
                                                      (root / "bin/noravi").string() + "\" %U\n"));
        EXPECT_TRUE(update::refreshDesktopIntegration(root, data));
        EXPECT_NE(testsupport::fileOrMissing(mimeCache).find("text/markdown=page.noravi.Noravi.desktop"),
                  std::string::npos);
    }
}

}  // namespace
