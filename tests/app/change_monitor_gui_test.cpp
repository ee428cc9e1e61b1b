// The change monitor in a real shell with real pages: outside edits (and not
// the program's own saves), moves and losses of the watched file, new files
// in a shown folder, conflict versions, and watchers that follow the folders
// the pages show.
#include "app/change_monitor.h"
#include "app/shell.h"
#include "bridge/doc_save.h"
#include "platform/clock.h"
#include "platform/cloud.h"
#include "platform/conflict_versions.h"
#include "platform/trash.h"
#include "store/docio.h"
#include "store/root.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/shell_pages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using nlohmann::json;

// Every item is a cloud item.
class CloudEverywhere final : public platform::cloud::Provider {
public:
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string&) const override { return true; }
    bool isNotDownloaded(const std::string&) const override { return false; }
    void startDownload(const std::string&) override {}
};

// Cloud items that stay placeholders for a number of checks (forever when
// negative).
class Downloading final : public platform::cloud::Provider {
public:
    explicit Downloading(int checks) : left_(checks) {}
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string&) const override { return true; }
    bool isNotDownloaded(const std::string&) const override {
        ++asked;
        return left_ < 0 || left_-- > 0;
    }
    void startDownload(const std::string&) override {}
    mutable int asked = 0;

private:
    mutable int left_;
};

class ChangeMonitorTest : public ShellPagesTest {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        FS::setRoot(home);
        ASSERT_TRUE(writeFile(doc, "alpha\n"));
        openPages();
        watch(*b, doc);
    }
    void TearDown() override {
        ShellPagesTest::TearDown();
        platform::cloud::setProviderForTesting(nullptr);
        platform::setConflictVersions(nullptr);
        setSaveWriterForTesting(nullptr);
    }
    static void watch(DocWin& w, const std::string& path) {
        repliesTo(w, json({{"cmd", "watch"}, {"path", path}}).dump());
        ASSERT_EQ(w.watched.value_or(""), path);
    }
    // Ticks until pred holds (false after the deadline); scans and page
    // calls get their turns of the main loop in between.
    bool tickUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            shell.monitor().tick();
            spinUntil([] { return false; }, 100ms);
            if (pred())
                return true;
        }
        return false;
    }
    // A few ticks with their scans finished, for checking that nothing more
    // arrives.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            shell.monitor().tick();
            spinUntil([&] { return shell.monitor().inFlightScans().empty(); }, 10s);
        }
        for (const auto& w : shell.wins)
            settle(*w);
    }
};

TEST_F(ChangeMonitorTest, EachOutsideSaveIsReportedOnce) {
    ASSERT_TRUE(writeFile(doc, "edited elsewhere\n"));
    setMTime(doc, 1.8e9);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "external").size() == 1; }));
    ticks(2);
    EXPECT_EQ(told(*b, "external"), json::array({json::array({doc})}));
    EXPECT_EQ(b->watchedM, 1.8e9);

    setMTime(doc, 1.8e9 + 60);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "external").size() == 2; }));
    ticks(1);
    EXPECT_EQ(told(*b, "external").size(), 2u);
    // Only the page that watches the file hears of it.
    EXPECT_EQ(told(*a, "external"), json::array());
    EXPECT_EQ(told(*b, "goneElsewhere"), json::array());
}

TEST_F(ChangeMonitorTest, TheProgramsOwnSaveIsNotAnOutsideEdit) {
    setMTime(doc, 1.8e9);
    watch(*b, doc);
    // The file is written at once; the save's answer comes 1.5 s later.
    setSaveWriterForTesting([](std::string_view bytes, const std::string& path) {
        auto failed = DocIO::write(bytes, path);
        std::this_thread::sleep_for(1500ms);
        return failed;
    });
    const json write = {{"cmd", "write"}, {"id", 77}, {"path", doc}, {"text", "typed\n"},
                        {"base", DocIO::stampValue(DocIO::stamp(doc))}};
    repliesTo(*b, write.dump());
    // Ticks while the answer is on its way: the main loop does not run in
    // between, so the answer cannot arrive early.
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::string now;
    while (!(readFile(doc, now) && now == "typed\n") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(now, "typed\n");
    for (int i = 0; i < 3; ++i) {
        shell.monitor().tick();
        std::this_thread::sleep_for(50ms);
    }
    // Then after it.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& r : told(*b, "resolve"))
            if (r[0] == 77)
                return true;
        return false;
    }, 20s));
    ticks(2);
    EXPECT_EQ(told(*b, "external"), json::array());
    EXPECT_EQ(b->watchedM, DocIO::stampMTime(doc));

    // Someone else's save right after is still news.
    setMTime(doc, 1.9e9);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "external").size() == 1; }));

    // A window closed before its save answers lets go of the file all the same.
    repliesTo(*a, json({{"cmd", "write"}, {"id", 78}, {"path", doc}, {"text", "closing\n"}}).dump());
    EXPECT_TRUE(shell.isSaving(doc));
    a->close();
    EXPECT_TRUE(spinUntil([&] { return !shell.isSaving(doc); }, 20s));
}

TEST_F(ChangeMonitorTest, NothingIsCheckedWhileNoWindowIsShown) {
    auto showAll = [&](bool on) {
        for (const auto& w : shell.wins)
            gtk_widget_set_visible(GTK_WIDGET(w->host()->window()), on);
        spinUntil([] { return false; }, 200ms);
    };
    showAll(false);
    ASSERT_TRUE(writeFile(doc, "edited elsewhere\n"));
    setMTime(doc, 1.8e9);
    ticks(3);
    EXPECT_EQ(told(*b, "external"), json::array());
    EXPECT_TRUE(shell.monitor().watchedFolders().empty());

    showAll(true);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "external").size() == 1; }));
}

TEST_F(ChangeMonitorTest, ARenamedDocumentIsFollowedInTheFolderFormThePageUses) {
    // The page names the folder through a link; the new name keeps that form.
    const std::string link = tmp / "link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    watch(*b, link + "/a.md");
    ASSERT_EQ(::rename(doc.c_str(), (home + "/b.md").c_str()), 0);

    const json moved = json::array({json::array({link + "/a.md", link + "/b.md"})});
    ASSERT_TRUE(tickUntil([&] { return !told(*b, "pathMoved").empty(); }));
    ticks(2);
    EXPECT_EQ(told(*b, "pathMoved"), moved);
    EXPECT_EQ(told(*a, "pathMoved"), moved);
    EXPECT_EQ(b->watched.value_or(""), link + "/b.md");
    EXPECT_EQ(told(*b, "goneElsewhere"), json::array());
    EXPECT_EQ(told(*b, "external"), json::array());
}

TEST_F(ChangeMonitorTest, ALostDocumentIsReportedGoneOnce) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> lose;
    };
    const Case cases[] = {
        {"trashed", [](const std::string& p) { return static_cast<bool>(platform::trash::moveToTrash(p)); }},
        {"renamed to .txt",
         [](const std::string& p) { return ::rename(p.c_str(), (p.substr(0, p.size() - 3) + ".txt").c_str()) == 0; }},
        {"deleted", [](const std::string& p) { return ::unlink(p.c_str()) == 0; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home + "/lost" + std::to_string(n++) + ".md";
        ASSERT_TRUE(writeFile(path, "x\n"));
        watch(*b, path);
        ASSERT_TRUE(c.lose(path));
        ASSERT_TRUE(tickUntil([&] { return told(*b, "goneElsewhere").size() == static_cast<size_t>(n); }));
        ticks(2);
        EXPECT_EQ(told(*b, "goneElsewhere").back(), json::array({path}));
        EXPECT_EQ(told(*b, "goneElsewhere").size(), static_cast<size_t>(n));
        EXPECT_TRUE(b->watchGone);
    }
    EXPECT_EQ(told(*b, "pathMoved"), json::array());

    // The file coming back with a new time is news again.
    const std::string back = home + "/lost2.md";
    ASSERT_TRUE(writeFile(back, "back\n"));
    setMTime(back, 1.9e9);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "external").size() == 1; }));
    EXPECT_FALSE(b->watchGone);
}

// Another program puts a symbolic link where the document was: what the
// writer types would from now on be saved wherever it leads. The page is
// told once, and again only when the link leads elsewhere; a document that
// was a link when the watch began is no news.
TEST_F(ChangeMonitorTest, ALinkPutInTheDocumentsPlaceIsToldOnce) {
    const std::string first = tmp / "elsewhere/first.md", second = tmp / "elsewhere/second.md";
    ASSERT_TRUE(writeFile(first, "first\n"));
    ASSERT_TRUE(writeFile(second, "second\n"));
    auto swapIn = [&](const std::string& target) {
        const std::string temp = home + "/.swap";
        ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
        ASSERT_EQ(::rename(temp.c_str(), doc.c_str()), 0);
    };
    swapIn(first);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "linked").size() == 1; }));
    ticks(3);
    EXPECT_EQ(told(*b, "linked"), json::array({json::array({doc, first})}));
    swapIn(second);
    ASSERT_TRUE(tickUntil([&] { return told(*b, "linked").size() == 2; }));
    ticks(2);
    EXPECT_EQ(told(*b, "linked").back(), json::array({doc, second}));
    EXPECT_EQ(told(*b, "linked").size(), 2u);

    const std::string real = home + "/real.md", linkedFromTheStart = home + "/linked.md";
    ASSERT_TRUE(writeFile(real, "real\n"));
    ASSERT_EQ(::symlink(real.c_str(), linkedFromTheStart.c_str()), 0);
    watch(*a, linkedFromTheStart);
    ticks(3);
    EXPECT_EQ(told(*a, "linked"), json::array());
}

TEST_F(ChangeMonitorTest, ANewFileTellsTheReadyPagesOfItsFolderOnce) {
    auto c = openTestWindow(shell, home);  // never ready
    ASSERT_TRUE(c);
    const std::string other = tmp / "other";
    ASSERT_TRUE(writeFile(other + "/o.md", "o\n"));
    auto d = openTestWindow(shell, other);
    ASSERT_TRUE(d);
    repliesTo(*d, "{cmd: 'ready'}");

    // The first look at a folder compares with what the pages were sent.
    ASSERT_TRUE(tickUntil([&] { return told(*a, "listChanged").size() == 1 && told(*d, "listChanged").size() == 1; }));
    ticks(2);
    ASSERT_NE(shell.monitor().watcher(home), nullptr);
    EXPECT_TRUE(shell.monitor().watcher(home)->hasStream());

    auto counts = [&] {
        return json::array({told(*a, "listChanged").size(), told(*b, "listChanged").size(),
                            told(*c, "listChanged").size(), told(*d, "listChanged").size()});
    };
    EXPECT_EQ(counts(), json::array({1, 1, 0, 1}));

    ASSERT_TRUE(writeFile(home + "/new.md", "n\n"));
    ASSERT_TRUE(tickUntil([&] { return told(*a, "listChanged").size() == 2; }));
    ticks(2);
    EXPECT_EQ(counts(), json::array({2, 2, 0, 1}));
    EXPECT_EQ(c->listSig, 0);

    // Below the folder too: its subfolders are watched since the last scan.
    ASSERT_TRUE(writeFile(home + "/sub/deeper/x.md", "x\n"));
    ASSERT_TRUE(tickUntil([&] { return told(*a, "listChanged").size() == 3; }));
    ASSERT_TRUE(writeFile(home + "/sub/deeper/y.md", "y\n"));
    ASSERT_TRUE(tickUntil([&] { return told(*a, "listChanged").size() == 4; }));
    ticks(1);
    EXPECT_EQ(counts(), json::array({4, 4, 0, 1}));
}

TEST_F(ChangeMonitorTest, AFolderNoReadyPageShowsLosesItsWatcher) {
    const std::string sub = home + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ticks(1);
    EXPECT_EQ(shell.monitor().watchedFolders(), std::vector<std::string>{home});
    a->folder = sub;
    ticks(1);
    EXPECT_EQ(shell.monitor().watchedFolders(), (std::vector<std::string>{home, sub}));
    b->folder = sub;
    ticks(1);
    EXPECT_EQ(shell.monitor().watchedFolders(), std::vector<std::string>{sub});
}

TEST_F(ChangeMonitorTest, ConflictVersionsBecomeHistoryAndEveryPageIsTold) {
    platform::cloud::setProviderForTesting(std::make_unique<CloudEverywhere>());
    auto versions = std::make_unique<platform::MemoryConflictVersions>();
    ASSERT_TRUE(writeFile(tmp / "v1", "from the other machine\n"));
    versions->add(doc, tmp / "v1");
    platform::setConflictVersions(std::move(versions));

    ASSERT_TRUE(tickUntil([&] { return told(*a, "conflict").size() == 1; }));
    ticks(2);
    EXPECT_EQ(told(*a, "conflict"), json::array({json::array({doc})}));
    EXPECT_EQ(told(*b, "conflict"), json::array({json::array({doc})}));
}

TEST(DownloadPoll, TellsEveryReadyPageOnceTheDocumentIsLocalAndGivesUpAfterTwoMinutes) {
    TempDir tmp;
    auto ud = platform::makeMemoryDefaults();
    platform::ManualClock clock;
    Shell shell{*ud, Opts{}, clock};
    auto w = openTestWindow(shell, tmp.path());
    ASSERT_TRUE(w);
    repliesTo(*w, "{cmd: 'ready'}");
    const std::string doc = tmp / "cloud.md";

    auto provider = std::make_unique<Downloading>(3);
    Downloading& arriving = *provider;
    platform::cloud::setProviderForTesting(std::move(provider));
    shell.recheckDownloadLater(doc, 0);
    clock.advance(1.5);
    EXPECT_EQ(pageCalls(*w, "downloaded").size(), 0u);
    clock.advance(0.5);
    EXPECT_EQ(pageCalls(*w, "downloaded").size(), 1u);
    EXPECT_EQ(arriving.asked, 4);
    EXPECT_EQ(clock.pendingCount(), 0u);

    auto stuck = std::make_unique<Downloading>(-1);
    Downloading& never = *stuck;
    platform::cloud::setProviderForTesting(std::move(stuck));
    shell.recheckDownloadLater(doc, 0);
    clock.advance(200);
    EXPECT_EQ(never.asked, 241);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(pageCalls(*w, "downloaded").size(), 1u);

    // A poll that outlives its shell finds nothing to tell.
    {
        Shell gone{*ud, Opts{}, clock};
        gone.recheckDownloadLater(doc, 0);
    }
    clock.advance(1);
    EXPECT_EQ(never.asked, 241);

    w->close();
    platform::cloud::setProviderForTesting(nullptr);
}

}  // namespace
