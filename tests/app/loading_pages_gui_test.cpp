// Windows whose page is still loading: before its "init", after it, and once
// the page has reported its document. Such a window counts with the document
// it was made for, both when the session is stored and when that document is
// opened again.
#include "app/shell.h"
#include "store/root.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class LoadingPages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& f : {a, b, c})
            ASSERT_TRUE(writeFile(f, "text\n"));
        FS::setRoot(home);
    }
    void TearDown() override {
        for (auto& w : std::vector(shell.wins))
            w->close();
        FS::setRoot("");
    }
    std::shared_ptr<DocWin> open(const std::optional<std::string>& path,
                                 std::optional<DocWin::Restore> restore = std::nullopt) {
        return openTestWindow(shell, home, path, false, restore);
    }

    TempDir tmp;
    const std::string home = tmp / "w";
    const std::string a = home + "/a.md", b = home + "/b.md", c = home + "/c.md";
    std::unique_ptr<platform::Defaults> ud = platform::makeMemoryDefaults();
    Shell shell{*ud, Opts{}, platform::systemClock()};
};

TEST_F(LoadingPages, TheSessionKeepsEveryTabWhateverItsPageHasDone) {
    auto waiting = open(a, DocWin::Restore{3, 4.5});  // no "init" yet
    auto handed = open(b, DocWin::Restore{5, 6.5});
    ASSERT_TRUE(waiting && handed);
    ASSERT_TRUE(request(*handed, "{cmd: 'init'}"));
    auto reported = open(c, DocWin::Restore{1, 2});
    ASSERT_TRUE(reported);
    ASSERT_TRUE(request(*reported, "{cmd: 'init'}"));
    repliesTo(*reported, json({{"cmd", "doc"}, {"path", c}, {"sel", 9}, {"scroll", 10.5}}).dump());
    auto untitled = open(std::nullopt);
    ASSERT_TRUE(untitled);
    ASSERT_TRUE(request(*untitled, "{cmd: 'init'}"));
    repliesTo(*untitled, "{cmd: 'doc', path: '', sel: 0, scroll: 0}");

    shell.saveSession();
    json tabs = json::array();
    for (const auto& group : ud->get("session").value_or(json::array()))
        for (const auto& t : group["tabs"])
            tabs.push_back({t["path"], t["sel"], t["scroll"]});
    EXPECT_EQ(tabs, json::array({{a, 3, 4.5}, {b, 5, 6.5}, {c, 9, 10.5}}));
}

TEST_F(LoadingPages, OpeningTheDocumentOfALoadingWindowShowsThatWindow) {
    // Another form of the same path, through a link to the folder.
    const std::string link = tmp / "link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    auto w = open(a);
    ASSERT_TRUE(w);
    shell.openFileIn(link + "/a.md", nullptr, false, std::nullopt);
    EXPECT_EQ(shell.wins.size(), 1u) << "before init";
    ASSERT_TRUE(request(*w, "{cmd: 'init'}"));
    shell.openFileIn(a, nullptr, false, std::nullopt);
    EXPECT_EQ(shell.wins.size(), 1u) << "after init";
    EXPECT_FALSE(w->initOpen) << "the page took its document already";

    // Another document still gets a tab of its own.
    shell.openFileIn(b, nullptr, false, std::nullopt);
    EXPECT_EQ(shell.wins.size(), 2u);
}

// A document handed to an empty window between its page's "init" and its
// "ready" is opened once the page is ready, not dropped.
TEST_F(LoadingPages, ADocumentHandedOverBetweenInitAndReadyOpensWhenThePageIsReady) {
    auto w = open(std::nullopt);
    ASSERT_TRUE(w);
    ASSERT_TRUE(request(*w, "{cmd: 'init'}"));
    shell.openFileIn(a, nullptr, false, std::nullopt);
    EXPECT_EQ(shell.wins.size(), 1u);
    settle(*w);
    EXPECT_EQ(pageCalls(*w, "openPath").size(), 0u) << "told before the page could take it";

    repliesTo(*w, "{cmd: 'ready'}");
    const json told = pageCalls(*w, "openPath");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["args"], json::array({a, json::array()}));
    // A second report opens nothing again.
    repliesTo(*w, "{cmd: 'ready'}");
    EXPECT_EQ(pageCalls(*w, "openPath").size(), 1u);
}

}  // namespace
