// The folder watcher's rescan gate (events, the 30 s rescan while active, a
// watcher without monitors) and the subfolders it follows.
#include "app/folder_events.h"
#include "platform/clock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace testsupport;

// Runs the default main context until the watcher saw a change or the
// deadline passed.
bool waitDirty(const FolderEvents& w, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!w.dirty() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(10000);
    return w.dirty();
}

TEST(FolderEvents, GrantsARescanOnlyWhenDue) {
    TempDir tmp;
    platform::ManualClock clock;
    bool active = false;
    FolderEvents w({tmp.path(), "", tmp.path()}, clock, [&] { return active; });
    ASSERT_TRUE(w.hasStream());

    struct Step {
        double advance;
        bool active;
        bool due;
    };
    const Step steps[] = {
        {0, false, true},    // a new watcher is due at once
        {0, false, false},   // nothing happened since
        {31, false, false},  // in the background only events count
        {0, true, true},     // active: 30 s passed since the last grant
        {29, true, false},   // not yet again
        {1, true, true},
    };
    for (const auto& s : steps) {
        clock.advance(s.advance);
        active = s.active;
        EXPECT_EQ(w.consume(), s.due) << "at " << clock.now() << " active " << s.active;
    }
}

TEST(FolderEvents, AnEventInTheFolderOrAFollowedSubfolderMakesItDue) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "sub/deep/x.md", "x"));
    platform::ManualClock clock;
    FolderEvents w({tmp.path()}, clock, [] { return false; });
    ASSERT_TRUE(w.consume());
    ASSERT_FALSE(w.consume());

    ASSERT_TRUE(writeFile(tmp / "new.md", "n"));
    ASSERT_TRUE(waitDirty(w));
    EXPECT_TRUE(w.consume());
    EXPECT_FALSE(w.consume());

    w.followSubfolders({tmp / "sub/deep", tmp / "sub/deep"});
    EXPECT_EQ(w.subfolderCount(), 1u);
    ASSERT_TRUE(writeFile(tmp / "sub/deep/x.md", "changed"));
    ASSERT_TRUE(waitDirty(w));
    EXPECT_TRUE(w.consume());
}

TEST(FolderEvents, WithoutMonitorsEveryCheckIsDue) {
    platform::ManualClock clock;
    FolderEvents w({}, clock, [] { return false; });
    EXPECT_FALSE(w.hasStream());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.consume());
}

TEST(FolderEvents, ListedSubfoldersAreTheOnesTheSidebarShows) {
    TempDir tmp;
    for (const char* f : {"a/b/c/x.md", ".hidden/h/x.md", "node_modules/m/x.md", "a/.git/x", "d/y.txt"})
        ASSERT_TRUE(writeFile(tmp / f, "x"));
    ASSERT_EQ(::symlink((tmp / "a").c_str(), (tmp / "loop").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.path().c_str(), (tmp / "a/b/up").c_str()), 0);

    auto all = listedSubfolders(tmp.path(), 100);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{tmp / "a", tmp / "a/b", tmp / "a/b/c", tmp / "d"}));
    EXPECT_EQ(listedSubfolders(tmp.path(), 2).size(), 2u);
    EXPECT_TRUE(listedSubfolders(tmp / "missing", 100).empty());

    // A writing folder that is itself a link is watched like its target.
    TempDir elsewhere;
    ASSERT_EQ(::symlink(tmp.path().c_str(), (elsewhere / "Notes").c_str()), 0);
    auto linked = listedSubfolders(elsewhere / "Notes", 100);
    std::sort(linked.begin(), linked.end());
    EXPECT_EQ(linked, (std::vector<std::string>{elsewhere / "Notes/a", elsewhere / "Notes/a/b",
                                                elsewhere / "Notes/a/b/c", elsewhere / "Notes/d"}));
}

}  // namespace
