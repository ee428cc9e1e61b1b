// The install and relaunch scripts run for real in temporary folders: a
// stand-in process plays the running program, and each bundle's bin/noravi
// is a small script that leaves a marker saying which copy started and what
// it was told.
#include "update/install.h"
#include "update/move.h"

#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A deadline for a stuck script, not a speed goal.
constexpr double kSettle = 30;

// A process that runs until it is killed: the program being replaced.
class StandIn {
public:
    StandIn() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~StandIn() { exit(); }
    pid_t pid() const { return pid_; }
    void exit() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class InstallScript : public ::testing::Test {
protected:
    // A bundle at root whose program appends "<name> <NORAVI_UPDATE>" to the
    // marker file.
    void makeBundle(const std::string& root, const std::string& name) {
        ASSERT_TRUE(testsupport::writeFile(root + "/bin/noravi", "#!/bin/sh\necho \"" + name +
                                                                     " $NORAVI_UPDATE\" >> '" + marker + "'\n"));
        ASSERT_EQ(::chmod((root + "/bin/noravi").c_str(), 0755), 0);
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json", name));
    }

    update::InstallJob job(pid_t pid, int waitSeconds = 60) {
        return {target, update::stagedPath(target, pid), update::backupPath(target, pid), work, pid, waitSeconds};
    }

    // Runs the script to its end; its exit status.
    int run(const std::vector<std::string>& argv) { return update::runToolAndWait(argv); }

    // The marker's text once it holds `lines` lines (the started copy runs
    // on its own, after the script has ended).
    std::string markerAfter(int lines) {
        std::string text;
        testsupport::waitUntil(
            [&] {
                text.clear();
                testsupport::readFile(marker, text);
                return std::count(text.begin(), text.end(), '\n') >= lines;
            },
            kSettle);
        return text;
    }

    std::string contentOf(const fs::path& root) { return testsupport::fileOrMissing(root / "share/noravi/bundle.json"); }

    // What beside the target is left over besides the target itself.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            if (e.path() != target)
                names.push_back(e.path().filename().string());
        return names;
    }

    TempDir dir;
    std::string marker = dir / "marker";
    fs::path target = dir / "apps/noravi";
    fs::path work = dir / "tmp/noravi-update-1";
};

TEST_F(InstallScript, SwapsOnceTheProgramHasExitedAndStartsTheNewCopy) {
    StandIn program;
    const auto j = job(program.pid());
    makeBundle(target, "old");
    makeBundle(j.staged, "new");
    ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
    ASSERT_TRUE(update::launchInstall(j));
    // Nothing moves while the program runs.
    ::sleep(1);
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(testsupport::fileOrMissing(marker), "<missing>");
    program.exit();
    EXPECT_EQ(markerAfter(1), "new installed\n");
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(InstallScript, Outcomes) {
    struct Case {
        const char* name;
        bool target, staged, leftoverBackup;
        int status;
        const char* marker;
        const char* targetAfter;
    };
    const Case cases[] = {
        {"success", true, true, false, 0, "new installed\n", "new"},
        {"leftover backup", true, true, true, 0, "new installed\n", "new"},
        // The staged copy vanished: the old one is put back and started again,
        // and says that the update failed.
        {"missing staged copy", true, false, false, 1, "old failed\n", "old"},
        // Nothing to replace: nothing to start either.
        {"missing target", false, true, false, 1, "", "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "apps");
        fs::remove(marker);
        fs::create_directories(dir / "apps");
        const pid_t gone = 0x7ffffff0;  // no such process
        const auto j = job(gone);
        if (c.target)
            makeBundle(target, "old");
        if (c.staged)
            makeBundle(j.staged, "new");
        if (c.leftoverBackup)
            makeBundle(j.backup, "older");
        ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
        EXPECT_EQ(run(update::installCommand(j)), c.status);
        if (*c.marker)
            EXPECT_EQ(markerAfter(1), c.marker);
        else
            EXPECT_EQ(testsupport::fileOrMissing(marker), "<missing>");
        EXPECT_EQ(contentOf(target), c.targetAfter);
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_FALSE(fs::exists(work));
    }
}

TEST_F(InstallScript, PathsWithSpacesAndQuotes) {
    target = dir / "my apps/it's \"noravi\" $HOME";
    work = dir / "tmp dir/noravi update";
    marker = dir / "the marker";
    const auto j = job(0x7ffffff0);
    makeBundle(target, "old");
    makeBundle(j.staged, "new");
    ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
    EXPECT_EQ(run(update::installCommand(j)), 0);
    EXPECT_EQ(markerAfter(1), "new installed\n");
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(InstallScript, GivesUpWhenTheProgramDoesNotExitAndStartsTheOldCopy) {
    StandIn program;
    const auto j = job(program.pid(), 1);
    makeBundle(target, "old");
    makeBundle(j.staged, "new");
    ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(update::installCommand(j)), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(markerAfter(1), "old failed\n");
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(InstallScript, RelaunchStartsTheCopyOnlyAfterTheProgramHasExited) {
    StandIn program;
    makeBundle(target, "moved");
    ASSERT_TRUE(update::startDetached(update::relaunchCommand(target, program.pid(), 60)));
    ::sleep(1);
    EXPECT_EQ(testsupport::fileOrMissing(marker), "<missing>");
    program.exit();
    EXPECT_EQ(markerAfter(1), "moved \n");

    // A program that never exits: nothing is started.
    fs::remove(marker);
    StandIn stuck;
    EXPECT_EQ(run(update::relaunchCommand(target, stuck.pid(), 1)), 1);
    EXPECT_EQ(testsupport::fileOrMissing(marker), "<missing>");
}

TEST(InstallJob, OnlySoundJobsAreStarted) {
    const update::InstallJob good{"/o/noravi", "/o/.noravi-new-7", "/o/.noravi-bak-7", "/tmp/w", 4242, 60};
    EXPECT_TRUE(update::isSoundJob(good));
    EXPECT_EQ(update::installJob("/o/noravi", "/tmp/w", ::getpid()).staged, "/o/.noravi-new-" + std::to_string(::getpid()));
    EXPECT_EQ(update::installJob("/o/noravi", "/tmp/w", ::getpid()).backup, "/o/.noravi-bak-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        std::function<void(update::InstallJob&)> change;
    };
    const Case cases[] = {
        {"relative target", [](auto& j) { j.target = "o/noravi"; }},
        {"relative work folder", [](auto& j) { j.workDir = "w"; }},
        {"staged elsewhere", [](auto& j) { j.staged = "/tmp/.noravi-new-7"; }},
        {"backup elsewhere", [](auto& j) { j.backup = "/p/.noravi-bak-7"; }},
        {"staged is the target", [](auto& j) { j.staged = j.target; }},
        {"backup is the staged copy", [](auto& j) { j.backup = j.staged; }},
        {"init", [](auto& j) { j.pid = 1; }},
        {"a process group", [](auto& j) { j.pid = 0; }},
        {"negative", [](auto& j) { j.pid = -5; }},
    };
    for (const auto& c : cases) {
        auto job = good;
        c.change(job);
        EXPECT_FALSE(update::isSoundJob(job)) << c.name;
        EXPECT_FALSE(update::launchInstall(job)) << c.name;
    }
}

}  // namespace
