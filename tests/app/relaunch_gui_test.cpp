// Handing over to another copy: the pages flush first, the program quits
// only once the copy that takes over has been started, and keeps running
// (and says so) when it could not be.
#include "app/shell.h"
#include "store/root.h"
#include "tests/support/alerts.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/shell_pages.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace testsupport;

class Relaunch : public ShellPagesTest {
protected:
    void SetUp() override {
        FS::setRoot(home);
        ASSERT_TRUE(writeFile(doc, "alpha\n"));
        openPages();
        shell.onTerminate = [this] { ++terminated; };
    }
    void TearDown() override {
        closeAlerts();
        ShellPagesTest::TearDown();
    }
    size_t flushes() { return told(*a, "flush").size() + told(*b, "flush").size(); }

    int terminated = 0;
};

TEST_F(Relaunch, QuitsOnceTheCopyThatTakesOverHasStarted) {
    size_t flushedBeforeStart = 0;
    bool started = false;
    shell.relaunchFromApplications(tmp / "opt/noravi", [&] {
        flushedBeforeStart = flushes();
        started = true;
        return true;
    });
    ASSERT_TRUE(spinUntil([&] { return terminated > 0; }));
    EXPECT_TRUE(started);
    EXPECT_EQ(flushedBeforeStart, 2u);
    // The quit does not ask the pages again.
    EXPECT_TRUE(shell.skipTerminateFlush);
    EXPECT_EQ(flushes(), 2u);
    EXPECT_TRUE(alertBodies().empty());
}

TEST_F(Relaunch, KeepsRunningAndSaysSoWhenTheInstalledCopyCannotStart) {
    ::setenv("OQ_LANG", "en", 1);
    bool tried = false;
    shell.relaunchFromApplications("/home/ann/.local/opt/noravi", [&] {
        tried = true;
        return false;
    });
    ASSERT_TRUE(spinUntil([&] { return !alertBodies().empty(); }));
    EXPECT_TRUE(tried);
    EXPECT_EQ(alertHeadings(), std::vector<std::string>{"Couldn't start the installed copy."});
    EXPECT_NE(alertBodies()[0].find("/home/ann/.local/opt/noravi"), std::string::npos) << alertBodies()[0];
    EXPECT_NE(alertBodies()[0].find("this copy keeps running"), std::string::npos) << alertBodies()[0];
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(shell.skipTerminateFlush);
    // A later quit still flushes the pages as usual.
    const size_t before = flushes();
    shell.requestQuit();
    ASSERT_TRUE(spinUntil([&] { return terminated > 0; }));
    EXPECT_EQ(flushes(), before + 2);
}

TEST_F(Relaunch, AnUpdateThatCannotStartItsInstallerCleansUpAndKeepsRunning) {
    // A job the installer refuses: it would wait for init, which never exits.
    const std::string root = tmp / "apps/noravi";
    ASSERT_TRUE(writeFile(root + "/bin/noravi", "old"));
    update::InstallJob job{root, tmp / "apps/.noravi-new-1", tmp / "apps/.noravi-bak-1", tmp / "work", 1, 60,
                           root + "/libexec/noravi/swap"};
    ASSERT_TRUE(writeFile(job.staged / "bin/noravi", "new"));
    ASSERT_TRUE(writeFile(job.workDir / "update.zip", "zip"));
    bool failed = false;
    shell.installUpdate(job, [&] { failed = true; });
    ASSERT_TRUE(spinUntil([&] { return failed || terminated > 0; }));
    EXPECT_TRUE(failed);
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(std::filesystem::exists(job.staged));
    EXPECT_FALSE(std::filesystem::exists(job.workDir));
    EXPECT_EQ(fileOrMissing(root + "/bin/noravi"), "old");
}

// A page whose text is nowhere else (its save failed, no rescue copy) keeps
// this copy running: nothing is started that would end it with that text.
TEST_F(Relaunch, APageHoldingUnsavedTextKeepsThisCopyRunning) {
    pageCall(*a, "oq.flushBehaviour = {mode: 'answer', value: false}; return true;");
    bool started = false;
    bool failed = false;
    shell.handOverAndQuit(
        [&] {
            started = true;
            return true;
        },
        [&] { failed = true; });
    ASSERT_TRUE(spinUntil([&] { return failed || terminated > 0; }));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(started);
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(shell.skipTerminateFlush);
}

TEST_F(Relaunch, LaunchChecksEndInTheAutomaticUpdateCheck) {
    // Not a bundle: no offer, and the check follows.
    int checks = 0;
    shell.automaticUpdateCheck = [&] { ++checks; };
    shell.scheduleLaunchChecks();
    shell.scheduleLaunchChecks();
    ASSERT_TRUE(spinUntil([&] { return checks > 0; }));
    EXPECT_TRUE(alertBodies().empty());
    spinUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(checks, 1);
}

TEST_F(Relaunch, ACopyRestartedAfterAFailedUpdateSaysSo) {
    for (const std::string lang : {"en", "zh"}) {
        ::setenv("OQ_LANG", lang.c_str(), 1);
        ::setenv(update::kUpdateNoteVariable, "failed", 1);
        const auto note = Shell::takeUpdateNote();
        EXPECT_EQ(note, Shell::UpdateNote::failed);
        // Not handed on to what this copy starts.
        EXPECT_EQ(std::getenv(update::kUpdateNoteVariable), nullptr);
        Shell s{*ud, Opts{}, platform::systemClock()};
        s.setUpdateNote(note);
        s.scheduleLaunchChecks();
        ASSERT_TRUE(spinUntil([&] { return !alertHeadings().empty(); }));
        EXPECT_EQ(alertHeadings()[0], lang == "en" ? "Couldn't install the update automatically." : "无法自动安装更新。");
        EXPECT_EQ(alertBodies()[0], lang == "en" ? "The new version could not be put in place, so noravi started the version you had."
                                                 : "新版本未能替换现有版本，noravi 已重新启动原来的版本。");
        closeAlerts();
    }
    ::setenv("OQ_LANG", "en", 1);
    for (const char* other : {"installed", "", "bogus"}) {
        ::setenv(update::kUpdateNoteVariable, other, 1);
        EXPECT_NE(Shell::takeUpdateNote(), Shell::UpdateNote::failed) << other;
    }
    ::unsetenv(update::kUpdateNoteVariable);
    EXPECT_EQ(Shell::takeUpdateNote(), Shell::UpdateNote::none);
}

}  // namespace
