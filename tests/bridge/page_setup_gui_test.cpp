// Page set-up through a real web view: "init" hands the window's state over
// once, "ready" opens the window to event pushes, and the window's own grants.
#include "look/look_store.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/side.h"
#include "store/tree.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "window/app_delegate.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class Setup : public ::testing::Test {
protected:
    std::shared_ptr<DocWin> open(const std::optional<std::string>& path = std::nullopt, bool blank = false,
                                 const std::optional<DocWin::Restore>& restore = std::nullopt) {
        auto w = openTestWindow(app, tmp.path(), path, blank, restore);
        EXPECT_TRUE(w);
        return w;
    }
    TempDir tmp;
    FakeAppDelegate app;
};

TEST_F(Setup, InitAnswersTheWindowsState) {
    const std::string doc = tmp / "notes/a.md";
    ASSERT_TRUE(writeFile(doc, "# A\n"));
    app.ud().set("prefs", json{{"sidebar", true}});
    auto win = open(doc, false, DocWin::Restore{12, 340.5});
    ASSERT_TRUE(win);
    win->initSel = std::vector<long long>{3, 7};

    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    json& v = *r;
    EXPECT_EQ(v["folder"], tmp.path());
    ASSERT_EQ(v["tree"].size(), 1u);
    EXPECT_EQ(v["tree"][0]["name"], "notes");
    EXPECT_EQ(win->listSig, FS::folderTree(tmp.path(), false).signature);
    EXPECT_EQ(v["theme"], "");
    EXPECT_EQ(v["snapshot"], false);
    EXPECT_EQ(v["open"], doc);
    // Its text comes along, as a "read" would answer it, with the name of
    // the text the window keeps for the next save's changes.
    ASSERT_TRUE(v["doc"].contains("rev") && v["doc"]["rev"].is_number_unsigned()) << v["doc"].dump();
    EXPECT_GT(v["doc"]["rev"].get<std::uint64_t>(), 0u);
    v["doc"].erase("rev");
    EXPECT_EQ(v["doc"], DocIO::readForPage(doc));
    EXPECT_EQ(v["doc"]["text"], "# A\n");
    EXPECT_EQ(v["blank"], false);
    EXPECT_EQ(v["prefs"], (json{{"sidebar", true}}));
    EXPECT_TRUE(v["icons"].is_object());
    EXPECT_EQ(v["tabbed"], false);
    EXPECT_EQ(v["look"], LookStore::shared().lookDict());
    EXPECT_EQ(v["snippets"], LookStore::shared().snippetsForPage());
    EXPECT_EQ(v["lang"], platform::uiLanguage());
    EXPECT_EQ(v["tl"], json(win->lights));  // as measured (window_buttons_gui_test)
    EXPECT_EQ(v["tabBottom"], 0);
    EXPECT_EQ(v["pasteType"], "page.noravi.internal");
    EXPECT_EQ(v["full"], false);
    EXPECT_EQ(v["select"], json::array({3, 7}));
    EXPECT_FALSE(v.contains("firstRun"));  // stored preferences: not a first run
    EXPECT_EQ(v["restore"], (json{{"sel", 12}, {"scroll", 340.5}}));
    for (const char* k : {"pins", "pinInfo", "recent", "home", "missing", "isHome", "places"})
        EXPECT_TRUE(v.contains(k)) << k;
    EXPECT_EQ(v["missing"], false);

    // What is handed over once is gone the second time; the restore stays.
    auto again = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["open"], nullptr);
    EXPECT_FALSE(again->contains("doc"));
    EXPECT_EQ((*again)["tree"], v["tree"]);
    EXPECT_FALSE(again->contains("select"));
    EXPECT_FALSE(again->contains("firstRun"));
    EXPECT_EQ((*again)["restore"], (json{{"sel", 12}, {"scroll", 340.5}}));
    EXPECT_FALSE(win->path.has_value());
}

TEST_F(Setup, InitHandsOverTheTextAsItIsWhenAsked) {
    // The window reads the document as it is made; a version written before
    // the page asks is the one the page gets.
    const std::string doc = tmp / "a.md";
    ASSERT_TRUE(writeFile(doc, "first"));
    auto win = open(doc);
    ASSERT_TRUE(win);
    ASSERT_TRUE(writeFile(doc, "second, longer"));
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["doc"]["text"], "second, longer");
    EXPECT_EQ((*r)["doc"]["stamp"], *DocIO::stamp(doc));
}

TEST_F(Setup, InitLeavesTheReadToThePageWhenThereIsNoText) {
    // A document that is not there, and one outside what the window may
    // read: no text comes with "init", and the page's own "read" reports.
    auto missing = open(tmp / "gone.md");
    ASSERT_TRUE(missing);
    auto r = request(*missing, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["open"], tmp / "gone.md");
    EXPECT_FALSE(r->contains("doc")) << (*r)["doc"].dump();

    TempDir elsewhere;
    const std::string outside = elsewhere / "secret.md";
    ASSERT_TRUE(writeFile(outside, "secret"));
    auto win = open();
    ASSERT_TRUE(win);
    win->initOpen = outside;
    auto o = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)["open"], outside);
    EXPECT_FALSE(o->contains("doc")) << (*o)["doc"].dump();
}

TEST_F(Setup, InitMovesTheFoldersOlderSideDataIntoSideFiles) {
    const std::string doc = tmp / "notes/a.md";
    ASSERT_TRUE(writeFile(doc, "text\n"));
    ASSERT_TRUE(writeFile(tmp / ".noravi/pins.json", R"({"pins":[]})"));
    ASSERT_TRUE(writeFile(FS::legacySideURL("provenance", doc), R"(["pasted"])"));
    auto win = open();
    ASSERT_TRUE(win);
    ASSERT_TRUE(request(*win, "{cmd: 'init'}"));
    const std::string sideFile = tmp / ".noravi/notes/a.md.json";
    EXPECT_TRUE(spinUntil([&] { return FS::readJSONObject(sideFile).contains("provenance"); }))
        << "no side file at " << sideFile;
    EXPECT_EQ(FS::readJSONObject(sideFile)["provenance"][0]["text"], "pasted");
}

TEST_F(Setup, InitWithoutAnIntegerIdRunsButIsNotAnswered) {
    auto win = open(tmp / "b.md");
    ASSERT_TRUE(win);
    EXPECT_EQ(repliesTo(*win, "{cmd: 'init', id: 1.5}"), json::array());
    EXPECT_FALSE(win->initOpen.has_value());
    EXPECT_TRUE(app.firstRunUsed);
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["open"], nullptr);
    EXPECT_FALSE(r->contains("firstRun"));
}

TEST_F(Setup, FirstRunGoesToOnePageOnly) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    auto a = request(*second, "{cmd: 'init'}");
    auto b = request(*first, "{cmd: 'init'}");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["firstRun"], true);
    EXPECT_FALSE(b->contains("firstRun"));
}

TEST_F(Setup, NotAFirstRunWhenSettingsExist) {
    app.ud().set("session", json::array());
    auto win = open(std::nullopt, true);
    ASSERT_TRUE(win);
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains("firstRun"));
    EXPECT_EQ((*r)["blank"], true);
}

TEST_F(Setup, RestoreSurvivesAReload) {
    auto win = open(std::nullopt, false, DocWin::Restore{5, 0});
    ASSERT_TRUE(win);
    ASSERT_TRUE(request(*win, "{cmd: 'init'}"));
    pageCall(*win, "oq.post({cmd: 'ready'}); setTimeout(() => location.reload(), 0); return 0;");
    ASSERT_TRUE(waitForLoad(*win, 2));
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["restore"], (json{{"sel", 5}, {"scroll", 0}}));
    EXPECT_TRUE(win->ready);  // never cleared, also not by a reload
}

TEST_F(Setup, PushesWaitForReady) {
    auto win = open();
    ASSERT_TRUE(win);
    EXPECT_FALSE(win->ready);
    // Before "ready": pushes are skipped (and not replayed later) ...
    EXPECT_FALSE(win->push("void oq.listsChanged()"));
    win->fullScreenChanged(true);
    // ... while user actions and replies go through.
    win->call("void oq.menu(\"bold\")");
    win->resolve(json{{"k", 1}}, 77, false);
    settle(*win);
    EXPECT_EQ(pageCalls(*win, "listsChanged").size(), 0u);
    EXPECT_EQ(pageCalls(*win, "setFull").size(), 0u);
    EXPECT_EQ(pageCalls(*win, "menu"), json::parse(R"([{"fn":"menu","args":["bold"]}])"));

    EXPECT_EQ(repliesTo(*win, "{cmd: 'ready', id: 3}"), json::array());
    EXPECT_TRUE(win->ready);
    EXPECT_EQ(repliesTo(*win, "{cmd: 'ready'}"), json::array());
    EXPECT_TRUE(win->ready);
    EXPECT_TRUE(win->push("void oq.listsChanged()"));
    win->fullScreenChanged(false);
    settle(*win);
    EXPECT_EQ(pageCalls(*win, "listsChanged").size(), 1u);
    EXPECT_EQ(pageCalls(*win, "setFull"),
              (json::array({{{"fn", "setFull"}, {"args", {false, win->lights, 0}}}})));
}

TEST_F(Setup, CreationGrantsTheFolderAndTheDocument) {
    const std::string doc = tmp / "elsewhere/d.md";
    auto win = open(doc);
    ASSERT_TRUE(win);
    EXPECT_TRUE(app.authorizedDirs.count(Paths::key(tmp.path())));
    EXPECT_TRUE(app.authorizedPaths.count(Paths::key(doc)));
    EXPECT_TRUE(win->isAllowed(doc));
    EXPECT_TRUE(app.isParentOfAuthorizedPath(tmp / "elsewhere"));

    FakeAppDelegate other;
    auto rel = openTestWindow(other, "relative/folder", std::string("relative.md"));
    ASSERT_TRUE(rel);
    EXPECT_TRUE(other.authorizedDirs.empty());
    EXPECT_TRUE(other.authorizedPaths.empty());
    // A grant outlives the window that made it.
    win->close();
    EXPECT_TRUE(app.authorizedPaths.count(Paths::key(doc)));
}

TEST_F(Setup, TabsShareAHostAndTheTabBarShowsFromTwoTabs) {
    auto first = open();
    ASSERT_TRUE(first);
    HostWindow* host = first->host();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->selected(), first.get());
    EXPECT_EQ(first->tabBarHeight(), 0);

    auto second = DocWin::create(app, tmp.path(), std::nullopt, true, std::nullopt);
    app.wins.push_back(second);
    second->attachTo(*host);
    EXPECT_EQ(host->tabCount(), 2);
    EXPECT_EQ(second->host(), host);
    EXPECT_EQ(host->selected(), second.get());
    ASSERT_TRUE(waitForLoad(*second));

    // Closing the selected tab leaves the other in the same window.
    second->close();
    EXPECT_EQ(host->tabCount(), 1);
    EXPECT_EQ(host->selected(), first.get());
    EXPECT_EQ(app.wins.size(), 1u);

    // The tab's own close button and the window's close button close the
    // window on show, and the host goes with its last tab (with another
    // window left: the program's last window would only be minimised).
    auto other = open();
    ASSERT_TRUE(other);
    auto third = DocWin::create(app, tmp.path(), std::nullopt, true, std::nullopt);
    app.wins.push_back(third);
    third->attachTo(*host);
    std::weak_ptr<DocWin> weakThird = third;
    third.reset();
    adw_tab_view_close_page(host->tabView(), app.wins.back()->tabPage());
    EXPECT_TRUE(weakThird.expired());
    EXPECT_EQ(host->tabCount(), 1);

    std::weak_ptr<DocWin> weakFirst = first;
    first.reset();
    gpointer window = host->window();
    g_object_add_weak_pointer(G_OBJECT(window), &window);
    gtk_window_close(host->window());
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(app.wins, std::vector<std::shared_ptr<DocWin>>{other});
    EXPECT_TRUE(spinUntil([&] { return window == nullptr; }, 10s));
    if (window)
        g_object_remove_weak_pointer(G_OBJECT(window), &window);
}

}  // namespace
