// What the shell does for a page that renames, moves or trashes a document
// (history, side data, pins, the recent list and the watches follow the
// item, and every ready page is told) or switches its window's folder.
#include "app/shell.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "store/history.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/side.h"
#include "tests/support/history_texts.h"
#include "tests/support/shell_pages.h"
#include "tests/support/window_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class ShellServices : public ShellPagesTest {
protected:
    void SetUp() override {
        FS::setRoot(home);
        ASSERT_TRUE(writeFile(doc, "alpha\n"));
        FS::historyQueue().sync([&] { FS::writeSnapshot(doc, "alpha\n", true); });
        FS::sideSet("thoughts", doc, json::array({"note"}));
        FS::setPinned(doc, true);
        ud->set("recentFiles", json::array({doc, home + "/other.md"}));
        openPages();
        b->path = doc;
        b->watched = doc;
    }
    json ask(DocWin& w, const json& msg) { return askPage(w, msg.dump()); }
};

TEST_F(ShellServices, ARenamedDocumentTakesItsBookkeepingAlong) {
    const std::string renamed = home + "/b.md";
    ASSERT_EQ(ask(*a, {{"cmd", "rename"}, {"path", doc}, {"name", "b"}}), json({{"path", renamed}}));

    EXPECT_EQ(historyTexts(renamed), std::vector<std::string>{"alpha\n"});
    EXPECT_TRUE(historyTexts(doc).empty());
    EXPECT_EQ(FS::sideGet("thoughts", renamed), json::array({"note"}));
    EXPECT_EQ(FS::sideGet("name", renamed), "manual");
    EXPECT_EQ(FS::folderPins(home), std::vector<std::string>{renamed});
    EXPECT_EQ(ud->get("recentFiles").value_or(json()), json::array({renamed, home + "/other.md"}));
    // The watch follows at once; the document's path waits for the page's
    // own report.
    EXPECT_EQ(b->watched.value_or(""), renamed);
    EXPECT_EQ(b->path.value_or(""), doc);
    EXPECT_TRUE(shell.menuDirty);
    for (auto* w : {a.get(), b.get()}) {
        EXPECT_EQ(told(*w, "pathMoved"), json::array({json::array({doc, renamed})}));
        EXPECT_EQ(told(*w, "listsChanged").size(), 1u);
    }
}

TEST_F(ShellServices, WatchesAndRecentsFollowTheirFolder) {
    const std::string inner = home + "/f/d.md";
    ASSERT_TRUE(writeFile(inner, "d\n"));
    ASSERT_TRUE(writeFile(home + "/fx/e.md", "e\n"));
    b->watched = inner;
    a->watched = home + "/fx/e.md";  // a name that merely begins the same
    ud->set("recentFiles", json::array({home + "/fx/e.md", inner}));
    ASSERT_EQ(ask(*a, {{"cmd", "rename"}, {"path", home + "/f"}, {"name", "g"}}), json({{"path", home + "/g"}}));
    EXPECT_EQ(b->watched.value_or(""), home + "/g/d.md");
    EXPECT_EQ(a->watched.value_or(""), home + "/fx/e.md");
    EXPECT_EQ(ud->get("recentFiles").value_or(json()), json::array({home + "/fx/e.md", home + "/g/d.md"}));
    EXPECT_EQ(told(*b, "pathMoved"), json::array({json::array({home + "/f", home + "/g"})}));

    // A move that no recent entry names leaves the recents and the menu alone.
    shell.menuDirty = false;
    ASSERT_EQ(ask(*a, {{"cmd", "rename"}, {"path", doc}, {"name", "c"}}), json({{"path", home + "/c.md"}}));
    EXPECT_FALSE(shell.menuDirty);
    EXPECT_EQ(told(*b, "listsChanged").size(), 2u);
}

TEST_F(ShellServices, ATrashedDocumentLosesItsPin) {
    json t = ask(*a, {{"cmd", "trash"}, {"path", doc}});
    ASSERT_TRUE(t["trash"].is_string()) << t;
    EXPECT_TRUE(FS::folderPins(home).empty());
    EXPECT_TRUE(FS::readFolderPins(home).empty());
    for (auto* w : {a.get(), b.get()}) {
        EXPECT_EQ(told(*w, "pathGone"), json::array({json::array({doc})}));
        EXPECT_EQ(told(*w, "listsChanged").size(), 1u);
        // The loss first, so a page that asks for its lists again no longer
        // shows the document.
        json order = json::array();
        for (const auto& c : pageCalls(*w))
            if (c["fn"] == "pathGone" || c["fn"] == "listsChanged")
                order.push_back(c["fn"]);
        EXPECT_EQ(order, json::array({"pathGone", "listsChanged"}));
    }
}

TEST_F(ShellServices, AWindowFolderOfItsOwn) {
    const std::string sub = home + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(repliesTo(*a, json({{"cmd", "setWindowFolder"}, {"id", 1}, {"path", sub}}).dump()), json::array());
    EXPECT_EQ(a->folder, sub);
    EXPECT_EQ(b->folder, home);
    EXPECT_EQ(FS::root(), home);
    EXPECT_FALSE(ud->has("folder"));
    EXPECT_EQ(ud->get("recents").value_or(json()), json::array({sub}));
    EXPECT_EQ(told(*a, "setFolder").size(), 1u);
    EXPECT_EQ(told(*a, "listsChanged").size(), 0u);
    EXPECT_EQ(told(*b, "setFolder").size(), 0u);
    EXPECT_EQ(told(*b, "listsChanged").size(), 1u);
}

TEST_F(ShellServices, APageOpensADocumentInItsWindowInATabOrInAWindowOfItsOwn) {
    const std::string c = home + "/c.md";
    ASSERT_TRUE(writeFile(c, "c"));
    // The window made for c, if any.
    auto madeFor = [&]() -> std::shared_ptr<DocWin> {
        for (const auto& w : shell.wins)
            if (w != a && w != b && w->initOpen == c)
                return w;
        return nullptr;
    };
    struct Case {
        const char* name;
        json keys;
        bool ownWindow;  // else a tab beside a
    } cases[] = {
        {"Open in New Window", {{"window", true}}, true},
        {"Open in New Tab", {{"tab", true}}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        json msg = {{"cmd", "open"}, {"path", c}};
        msg.update(k.keys);
        repliesTo(*a, msg.dump());
        auto d = madeFor();
        ASSERT_TRUE(d);
        ASSERT_NE(d->host(), nullptr);
        EXPECT_EQ(d->host() != a->host(), k.ownWindow);
        EXPECT_NE(d->host(), b->host());
        EXPECT_EQ(d->folder, a->folder);
        EXPECT_EQ(told(*a, "openPath").size(), 0u);
        d->close();
    }
    // Without either, the document takes the asking window's place.
    repliesTo(*a, json({{"cmd", "open"}, {"path", c}}).dump());
    EXPECT_FALSE(madeFor());
    EXPECT_EQ(told(*a, "openPath"), json::array({json::array({c, json::array()})}));
}

}  // namespace
