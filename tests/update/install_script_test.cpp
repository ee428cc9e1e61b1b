// The install and relaunch scripts run for real in temporary folders, with
// the swap tool the build makes: a stand-in process plays the running
// program, and each bundle's bin/noravi is a small script that leaves a
// marker saying which copy started and what it was told.
#include "update/bundle.h"
#include "update/install.h"
#include "update/move.h"
#include "update/swap.h"

#include "tests/support/desktop_session.h"
#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
    // marker file, listing what it holds.
    void makeBundle(const std::string& root, const std::string& name) {
        ASSERT_TRUE(testsupport::writeFile(root + "/bin/noravi", "#!/bin/sh\necho \"" + name +
                                                                     " $NORAVI_UPDATE\" >> '" + marker + "'\n"));
        ASSERT_EQ(::chmod((root + "/bin/noravi").c_str(), 0755), 0);
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json", name));
        ASSERT_TRUE(testsupport::writeFileList(root));
    }

    update::InstallJob job(pid_t pid, int waitSeconds = 60) {
        return {target, update::stagedPath(target, pid), update::backupPath(target, pid), work, pid, waitSeconds,
                testsupport::builtProgram("libexec/noravi/swap")};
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

// A file put into the program folder after the update last looked at it:
// the swap looks again and replaces nothing, and the old copy starts again
// to say that the update failed.
TEST_F(InstallScript, AFolderThatGainedAFileIsNotReplaced) {
    const auto j = job(0x7ffffff0);
    makeBundle(target, "old");
    makeBundle(j.staged, "new");
    ASSERT_TRUE(testsupport::writeFile(target / "notes.txt", "mine"));
    ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
    EXPECT_EQ(run(update::installCommand(j)), 1);
    EXPECT_EQ(markerAfter(1), "old failed\n");
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(testsupport::fileOrMissing(target / "notes.txt"), "mine");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_FALSE(fs::exists(work));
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

// Kills the install script after each of its steps in turn: each command
// that changes something (rm, mv, the swap, the start of a copy) is a small
// wrapper found first in PATH that does the real thing, counts itself, and
// kills the script with SIGKILL once the count reaches KILL_AT. Whenever it
// dies, the program folder holds a whole copy that runs, and what the next
// start removes leaves nothing beside it.
TEST_F(InstallScript, KilledAfterAnyStepLeavesAProgramThatRunsAndNothingTheNextStartKeeps) {
    const std::string wrappers = dir / "wrappers";
    auto wrap = [&](const std::string& path, const std::string& real) {
        ASSERT_TRUE(testsupport::writeFile(path, "#!/bin/sh\n\"" + real + "\" \"$@\"\nstatus=$?\n"
                                                 "n=$(( $(cat \"$STEP_FILE\" 2>/dev/null || echo 0) + 1 ))\n"
                                                 "echo $n > \"$STEP_FILE\"\n"
                                                 "[ \"$n\" = \"$KILL_AT\" ] && kill -9 $PPID\n"
                                                 "exit $status\n"));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    };
    wrap(wrappers + "/rm", "/bin/rm");
    wrap(wrappers + "/mv", "/bin/mv");
    wrap(wrappers + "/setsid", "/usr/bin/setsid");
    wrap(wrappers + "/swap", testsupport::builtProgram("libexec/noravi/swap"));
    const std::string steps = dir / "steps";
    const std::string path = wrappers + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    // Step 0 kills the script while it still waits for the program; the
    // last round runs it to its end.
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt));
        fs::remove_all(dir / "apps");
        fs::remove_all(dir / "tmp");
        fs::remove(marker);
        fs::remove(steps);
        auto program = std::make_unique<StandIn>();
        work = dir / ("tmp/" + update::workFolderPrefix(program->pid()) + "abc123");
        auto j = job(program->pid());
        j.swapTool = wrappers + "/swap";
        makeBundle(target, "old");
        makeBundle(j.staged, "new");
        ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));

        const auto argv = update::installCommand(j);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t script = ::fork();
        if (script == 0) {
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("STEP_FILE", steps.c_str(), 1);
            ::setenv("KILL_AT", std::to_string(killAt).c_str(), 1);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ASSERT_GT(script, 0);
        if (killAt == 0) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists("/proc/" + std::to_string(script)); }, kSettle));
            ::kill(script, SIGKILL);
        }
        program->exit();
        int status = 0;
        ASSERT_EQ(::waitpid(script, &status, 0), script);
        const bool finished = WIFEXITED(status);
        if (finished) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }

        // A whole copy, old or new, that runs.
        const std::string version = contentOf(target);
        EXPECT_TRUE(version == "old" || version == "new") << version;
        if (finished) {
            EXPECT_EQ(markerAfter(1), "new installed\n");
            fs::remove(marker);
        }
        EXPECT_EQ(update::runToolAndWait({target / "bin/noravi"}), 0);
        EXPECT_EQ(markerAfter(1), version + " \n");

        // The next start removes what the script left; nothing else stays.
        update::removeLeftovers(target, dir / "tmp");
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        EXPECT_EQ(contentOf(target), version);
        if (finished)
            break;
        ASSERT_LT(killAt, 10) << "the script never finished";
    }
}

TEST_F(InstallScript, WaitsForEveryInstanceOfTheCopyItReplaces) {
    // The old copy's program is a real one here, so that a process runs it:
    // another instance of this copy, say in another session.
    makeBundle(target, "old");
    fs::remove(target / "bin/noravi");
    fs::copy_file("/bin/sleep", target / "bin/noravi");
    const pid_t gone = 0x7ffffff0;
    const auto j = job(gone);
    makeBundle(j.staged, "new");
    ASSERT_TRUE(testsupport::writeFile(work / "update.zip", "zip"));
    const pid_t other = ::fork();
    if (other == 0) {
        const std::string program = (target / "bin/noravi").string();
        ::execl(program.c_str(), "noravi", "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return update::runToolAndWait({"test", "/proc/" + std::to_string(other) + "/exe", "-ef", (target / "bin/noravi").string()}) == 0; }, kSettle));
    ASSERT_TRUE(update::launchInstall(j));
    // Nothing moves while it runs.
    ::sleep(1);
    EXPECT_EQ(contentOf(target), "old");
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(markerAfter(1), "new installed\n");
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(InstallScript, LeftoversOfAProcessStillRunningOrNotOursStay) {
    StandIn running;
    const pid_t gone = 0x7ffffff0;
    makeBundle(target, "current");
    const fs::path apps = target.parent_path();
    const std::vector<std::string> removed = {
        ".noravi-new-" + std::to_string(gone), ".noravi-bak-" + std::to_string(gone),
        ".noravi-install-" + std::to_string(gone), ".noravi-old-" + std::to_string(gone)};
    // Another process's, and this one's own: it may be staging an update
    // while the clean-up runs.
    const std::vector<std::string> kept = {".noravi-new-" + std::to_string(running.pid()),
                                           ".noravi-new-" + std::to_string(::getpid()), ".noravi-new-x",
                                           ".noravi-bak-12a", "noravi-old", ".noravi-new-1"};
    for (const auto& name : removed)
        makeBundle(apps / name, "leftover");
    for (const auto& name : kept)
        makeBundle(apps / name, "kept");
    const fs::path tmp = dir / "tmp";
    const std::string goneWork = update::workFolderPrefix(gone) + "abc";
    const std::string liveWork = update::workFolderPrefix(running.pid()) + "abc";
    const std::string ownWork = update::workFolderPrefix(::getpid()) + "abc";
    for (const auto& name : {goneWork, liveWork, ownWork, std::string("noravi-update-abc"), std::string("other")})
        ASSERT_TRUE(testsupport::writeFile(tmp / name / "update.zip", "zip"));

    update::removeLeftovers(target, tmp);
    std::vector<std::string> left = leftovers();
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(contentOf(target), "current");
    EXPECT_FALSE(fs::exists(tmp / goneWork));
    EXPECT_TRUE(fs::exists(tmp / liveWork / "update.zip"));
    EXPECT_TRUE(fs::exists(tmp / ownWork / "update.zip"));
    EXPECT_TRUE(fs::exists(tmp / "noravi-update-abc/update.zip"));
    EXPECT_TRUE(fs::exists(tmp / "other/update.zip"));
}

TEST(Swap, ReplacesAFolderInOneStepOrNotAtAll) {
    struct Case {
        const char* what;
        bool fresh, target;
        bool (*swap)(const fs::path&, const fs::path&, const fs::path&);
        bool swapped;
    };
    const Case cases[] = {
        {"exchanged", true, true, update::replaceFolder, true},
        {"by two renames", true, true, update::replaceFolderByRenames, true},
        {"nothing to put in place", false, true, update::replaceFolder, false},
        {"nothing to put in place, by renames", false, true, update::replaceFolderByRenames, false},
        {"nothing to replace", true, false, update::replaceFolder, false},
        {"nothing to replace, by renames", true, false, update::replaceFolderByRenames, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path fresh = dir / ".noravi-new-7", target = dir / "noravi", aside = dir / ".noravi-bak-7";
        if (c.fresh) {
            ASSERT_TRUE(testsupport::writeFile(fresh / "v", "new"));
        }
        if (c.target) {
            ASSERT_TRUE(testsupport::writeFile(target / "v", "old"));
        }
        EXPECT_EQ(c.swap(fresh, target, aside), c.swapped);
        if (c.swapped) {
            EXPECT_EQ(testsupport::fileOrMissing(target / "v"), "new");
            // The old copy, at fresh's name (exchanged) or aside (renamed).
            const fs::path old = c.swap == update::replaceFolder ? fresh : aside;
            EXPECT_EQ(testsupport::fileOrMissing(old / "v"), "old");
        } else {
            EXPECT_EQ(testsupport::fileOrMissing(target / "v"), c.target ? "old" : "<missing>");
            EXPECT_EQ(testsupport::fileOrMissing(fresh / "v"), c.fresh ? "new" : "<missing>");
            EXPECT_FALSE(fs::exists(aside));
        }
    }
}

// A program folder of the test's: the files given, and its list of them.
void makeCopy(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files)
        ASSERT_TRUE(testsupport::writeFile(root / name, content));
    ASSERT_TRUE(testsupport::writeFileList(root));
}

TEST(Swap, OnlyAFolderHoldingItsOwnFilesIsReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> prepare;
        update::Swap swap;
    };
    const Case cases[] = {
        {"its own files", [](const fs::path& t) { makeCopy(t, {{"bin/noravi", "old"}}); }, update::Swap::done},
        {"an empty folder", [](const fs::path& t) { fs::create_directories(t); }, update::Swap::done},
        {"and a file of someone else's",
         [](const fs::path& t) {
             makeCopy(t, {{"bin/noravi", "old"}});
             ASSERT_TRUE(testsupport::writeFile(t / "notes.txt", "mine"));
         },
         update::Swap::notOwnFolder},
        {"no list of its files", [](const fs::path& t) { ASSERT_TRUE(testsupport::writeFile(t / "bin/noravi", "old")); },
         update::Swap::notOwnFolder},
        {"nothing there", [](const fs::path&) {}, update::Swap::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path fresh = dir / ".noravi-new-7", target = dir / "noravi", aside = dir / ".noravi-bak-7";
        makeCopy(fresh, {{"bin/noravi", "new"}});
        c.prepare(target);
        const std::string before = testsupport::treeOf(dir.path());
        EXPECT_EQ(update::replaceProgramFolder(fresh, target, aside), c.swap);
        if (c.swap == update::Swap::done) {
            EXPECT_EQ(testsupport::fileOrMissing(target / "bin/noravi"), "new");
        } else {
            EXPECT_EQ(testsupport::treeOf(dir.path()), before) << "nothing is changed";
        }
    }
}

// What came into the old copy after its last look before the swap goes to
// the new copy, where it was, before the old copy is removed.
TEST(Swap, WhatTheOldCopyGainedGoesToTheNewOne) {
    TempDir dir;
    const fs::path oldCopy = dir / "old", newCopy = dir / "new";
    makeCopy(oldCopy, {{"bin/noravi", "old"}, {"bin/helper", "old"}, {"share/noravi/web/index.html", "old"}});
    makeCopy(newCopy, {{"bin/noravi", "new"}, {"share/noravi/web/index.html", "new"}, {"share/noravi/extra", "new"}});
    ASSERT_TRUE(testsupport::writeFile(oldCopy / "notes.txt", "notes"));
    ASSERT_TRUE(testsupport::writeFile(oldCopy / "share/noravi/web/mine.css", "css"));
    ASSERT_TRUE(testsupport::writeFile(oldCopy / "drafts/a.md", "a"));
    ASSERT_TRUE(testsupport::writeFile(oldCopy / "drafts/deep/b.md", "b"));
    // Where the new copy has a file of its own of that name.
    ASSERT_TRUE(testsupport::writeFile(oldCopy / "share/noravi/extra", "mine"));
    fs::create_symlink("notes.txt", oldCopy / "link");
    EXPECT_TRUE(update::keepUnlisted(oldCopy, newCopy));
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "notes.txt"), "notes");
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "share/noravi/web/mine.css"), "css");
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "drafts/a.md"), "a");
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "drafts/deep/b.md"), "b");
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "share/noravi/extra"), "new");
    EXPECT_EQ(testsupport::fileOrMissing(newCopy / "share/noravi/extra.kept"), "mine");
    EXPECT_EQ(fs::read_symlink(newCopy / "link"), "notes.txt");
    // The old copy keeps its own files, and only those.
    EXPECT_TRUE(update::holdsOnlyItsOwn(oldCopy));
    EXPECT_EQ(testsupport::fileOrMissing(oldCopy / "bin/helper"), "old");
    EXPECT_FALSE(fs::exists(newCopy / "bin/helper"));

    // Nothing gained, nothing moved; an empty folder has nothing to hand over.
    const std::string before = testsupport::treeOf(newCopy);
    EXPECT_TRUE(update::keepUnlisted(oldCopy, newCopy));
    fs::create_directories(dir / "empty");
    EXPECT_TRUE(update::keepUnlisted(dir / "empty", newCopy));
    EXPECT_EQ(testsupport::treeOf(newCopy), before);

    // What cannot be told apart or put anywhere stays where it is.
    ASSERT_TRUE(testsupport::writeFile(dir / "unlisted/notes.txt", "notes"));
    EXPECT_FALSE(update::keepUnlisted(dir / "unlisted", newCopy)) << "no list";
    EXPECT_EQ(testsupport::fileOrMissing(dir / "unlisted/notes.txt"), "notes");
    makeCopy(dir / "blocked", {{"lib/libnoravi.so", "old"}});
    ASSERT_TRUE(testsupport::writeFile(dir / "blocked/lib/mine.so", "mine"));
    ASSERT_TRUE(testsupport::writeFile(newCopy / "lib", "a file where the old copy had a folder"));
    EXPECT_FALSE(update::keepUnlisted(dir / "blocked", newCopy));
    EXPECT_EQ(testsupport::fileOrMissing(dir / "blocked/lib/mine.so"), "mine");
    EXPECT_EQ(update::keptPath(dir / "blocked"), dir / "blocked-kept");
    fs::create_directories(dir / "blocked-kept");
    EXPECT_EQ(update::keptPath(dir / "blocked"), dir / "blocked-kept-2");
}

// A swap by two renames killed between them leaves nothing at the program
// folder's place, the old copy at .noravi-bak-PID and the new one at
// .noravi-new-PID (a move: .noravi-old-PID and .noravi-install-PID). A start
// puts a whole copy back, the old one first, and removes the rest.
TEST(Restore, AMissingProgramFolderGetsAWholeCopyBack) {
    StandIn running;
    const std::string gone = std::to_string(0x7ffffff0), live = std::to_string(running.pid());
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> copies;  // name beside the folder, its version
        const char* restored;                                     // the version put back, if any
        std::vector<std::string> left;                            // what stays beside it
    };
    const Case cases[] = {
        {"an update cut short", {{".noravi-bak-" + gone, "old"}, {".noravi-new-" + gone, "new"}}, "old", {}},
        {"a move cut short", {{".noravi-old-" + gone, "old"}, {".noravi-install-" + gone, "new"}}, "old", {}},
        {"only the new copy", {{".noravi-new-" + gone, "new"}}, "new", {}},
        {"the old copy not whole", {{".noravi-bak-" + gone, "old, cut"}, {".noravi-new-" + gone, "new"}}, "new", {}},
        {"no whole copy", {{".noravi-new-" + gone, "new, cut"}}, nullptr, {".noravi-new-" + gone}},
        // Another process may be in the middle of its swap.
        {"a running process's", {{".noravi-bak-" + live, "old"}}, nullptr, {".noravi-bak-" + live}},
        {"not a leftover", {{"noravi-old", "old"}}, nullptr, {"noravi-old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir / "opt/noravi";
        for (const auto& [name, version] : c.copies) {
            const fs::path copy = fs::path(dir / "opt") / name;
            ASSERT_TRUE(testsupport::writeFile(copy / "bin/noravi", "#!/bin/sh\n"));
            ::chmod((copy / "bin/noravi").c_str(), 0755);
            ASSERT_TRUE(testsupport::writeFile(copy / "share/noravi/bundle.json",
                                               update::manifestText({"noravi", version, 1, ""})));
            ASSERT_TRUE(testsupport::writeFile(copy / "lib/libnoravi.so", "code"));
            ASSERT_TRUE(testsupport::writeFileList(copy));
            if (version.ends_with(", cut"))
                fs::remove(copy / "lib/libnoravi.so");
        }
        EXPECT_EQ(update::restoreProgramFolder(root), c.restored != nullptr);
        const auto manifest = update::readManifest(root);
        EXPECT_EQ(manifest ? manifest->version : "<none>", c.restored ? c.restored : "<none>");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "opt"))
            if (e.path() != root)
                left.push_back(e.path().filename().string());
        EXPECT_EQ(left, c.left);
    }

    // A folder that is there is left as it is.
    TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir / "opt/noravi/bin/noravi", "current"));
    ASSERT_TRUE(testsupport::writeFile(dir / ("opt/.noravi-bak-" + gone + "/bin/noravi"), "old"));
    EXPECT_FALSE(update::restoreProgramFolder(dir / "opt/noravi"));
    EXPECT_EQ(testsupport::fileOrMissing(dir / "opt/noravi/bin/noravi"), "current");
    EXPECT_TRUE(fs::exists(dir / ("opt/.noravi-bak-" + gone)));
}

TEST(InstallJob, OnlySoundJobsAreStarted) {
    const update::InstallJob good{"/o/noravi", "/o/.noravi-new-7", "/o/.noravi-bak-7", "/tmp/w", 4242, 60,
                                  "/o/noravi/libexec/noravi/swap"};
    EXPECT_TRUE(update::isSoundJob(good));
    EXPECT_EQ(update::installJob("/o/noravi", "/tmp/w", ::getpid()).staged, "/o/.noravi-new-" + std::to_string(::getpid()));
    EXPECT_EQ(update::installJob("/o/noravi", "/tmp/w", ::getpid()).backup, "/o/.noravi-bak-" + std::to_string(::getpid()));
    EXPECT_EQ(update::installJob("/o/noravi", "/tmp/w", ::getpid()).swapTool, "/o/noravi/libexec/noravi/swap");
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
        {"no swap tool", [](auto& j) { j.swapTool.clear(); }},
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
