// The move into the applications folder and the desktop entry it leaves,
// on real folders.
#include "update/desktop_entry.h"
#include "update/move.h"

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <gio/gdesktopappinfo.h>

#include <filesystem>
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
    ASSERT_TRUE(testsupport::writeFile(root / "share/noravi/bundle.json", version));
    ASSERT_TRUE(testsupport::writeFile(root / "share/applications/page.noravi.Noravi.desktop",
                                       "[Desktop Entry]\n# kept\nType=Application\nName=noravi\n"
                                       "Name[zh_CN]=noravi\nExec=noravi %U\nIcon=page.noravi.Noravi\n"
                                       "MimeType=text/markdown;text/x-markdown;\n"));
    ASSERT_TRUE(testsupport::writeFile(root / "share/icons/hicolor/scalable/apps/page.noravi.Noravi.svg", "<svg/>"));
}

std::string versionAt(const fs::path& root) {
    return testsupport::fileOrMissing(root / "share/noravi/bundle.json");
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
    for (const std::string place : {"opt/noravi", "my apps/it's \"mine\" $HOME \\ `x`/noravi"}) {
        SCOPED_TRACE(place);
        TempDir dir;
        const fs::path root = dir / place;
        makeBundle(root, "1");
        const fs::path data = dir / "data";
        ASSERT_TRUE(update::integrateWithDesktop(root, data));
        const fs::path entry = data / "applications/page.noravi.Noravi.desktop";
        EXPECT_EQ(testsupport::fileOrMissing(data / "icons/hicolor/scalable/apps/page.noravi.Noravi.svg"), "<svg/>");
        const std::string text = testsupport::fileOrMissing(entry);
        EXPECT_NE(text.find("# kept\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Name[zh_CN]=noravi\n"), std::string::npos) << text;
        EXPECT_NE(text.find("MimeType=text/markdown;text/x-markdown;\n"), std::string::npos) << text;

        // The desktop reads the same program out of it.
        g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_TRUE(info);
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
        ASSERT_TRUE(argv[0]);
        std::string program = argv[0];
        g_strfreev(argv);
        EXPECT_EQ(program, (root / "bin/noravi").string());
        if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "' >/dev/null").c_str()), 0)
                << text;
        }

        // Written once: a second call leaves the file alone.
        testsupport::setMTime(entry.string(), 1000);
        ASSERT_TRUE(update::integrateWithDesktop(root, data));
        struct stat st {};
        ASSERT_EQ(::stat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000);
    }
    TempDir empty;
    EXPECT_FALSE(update::integrateWithDesktop(empty / "none", empty / "data"));
}

}  // namespace
