// The sidebar's pinned, recent and place lists on the program's own page, in
// real windows of a real shell: what a person sees after pinning, unpinning,
// opening a document from another folder and renaming a pinned document, and
// that a pinned document deleted and replaced by another file that reuses
// its inode is gone, not moved.
#include "app/shell.h"
#include "platform/bookmark.h"
#include "platform/clock.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/support.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/menu_widgets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "web/asset_bundle.h"
#include "window/host_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testsupport;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kWait = 120s;

void collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_POPOVER_MENU(c) && gtk_widget_get_mapped(c))
            out.push_back(c);
        collect(c, out);
    }
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SidebarPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AssetBundle::hasAnyEntry())
            GTEST_SKIP() << "built without a packed page";
        ::setenv("OQ_LANG", "en", 1);
        std::filesystem::remove_all(FS::supportDir());
        ASSERT_TRUE(writeFile(home + "/a.md", "# A\n\nalpha\n"));
        ASSERT_TRUE(writeFile(other + "/x.md", "# X\n\nex\n"));
        FS::setRoot(home);
    }
    void TearDown() override {
        for (auto& w : std::vector(shell.wins))
            w->close();
        FS::setRoot("");
        ::unsetenv("OQ_LANG");
    }

    // A window of the shell on the program's page, shown and ready.
    std::shared_ptr<DocWin> open(const std::string& folder, const std::optional<std::string>& path) {
        AppDelegate::OpenRequest req;
        req.folder = folder;
        req.path = path;
        req.blank = !path;
        auto w = shell.openWindow(req);
        w->present();
        EXPECT_TRUE(spinUntil([&] { return w->ready; }, kWait)) << "the page never reported ready";
        return w;
    }

    // What the sidebar shows: its sections by title with the paths of their
    // rows, and under "tree pins" the tree rows that carry a pin mark.
    static json shown(DocWin& w) {
        auto r = evaluate(w.web(), R"(JSON.stringify((() => {
            const out = {};
            for (const s of document.querySelectorAll('#sidebar .side-section'))
                out[s.querySelector('h3').textContent] =
                    [...s.querySelectorAll('.row')].map((r) => r.dataset.path ?? r.title);
            out['tree pins'] = [...document.querySelectorAll('#sidebar .tree .row .pinmark')]
                .map((m) => m.closest('.row').dataset.path);
            return out;
        })()))", 10s);
        return r.ok && r.value.is_string() ? json::parse(r.value.get<std::string>()) : json();
    }

    // Waits until the sidebar shows what `want` says and answers what it shows.
    static json waitShown(DocWin& w, const std::function<bool(const json&)>& want) {
        json last;
        spinUntil([&] {
            last = shown(w);
            return want(last);
        }, 30s);
        return last;
    }

    // Opens the page's menu on a sidebar row (as a right click does) and
    // picks the entry titled `title` in the native menu that shows.
    static bool pick(DocWin& w, const std::string& rowSelector, const std::string& title) {
        // The row may still be on its way into the tree: wait for it.
        const std::string script = "(() => { const el = document.querySelector(" + json(rowSelector).dump() +
                                   "); if (!el) return false; const b = el.getBoundingClientRect();"
                                   " el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true,"
                                   " cancelable: true, clientX: b.left + 5, clientY: b.top + 5})); return true; })()";
        if (!spinUntil([&] {
                auto r = evaluate(w.web(), script, 30s);
                return r.ok && r.value == true;
            }, 60s))
            return false;
        GtkWidget* chosen = nullptr;
        spinUntil([&] {
            std::vector<GtkWidget*> menus;
            collect(GTK_WIDGET(w.host()->window()), menus);
            for (GtkWidget* m : menus) {
                for (GtkWidget* b : widgetsOf(m, "GtkModelButton"))
                    if (textOf(b) == title)
                        chosen = b;
            }
            return chosen != nullptr;
        }, 30s);
        if (!chosen)
            return false;
        gtk_widget_activate(chosen);
        return true;
    }

    static std::string row(const std::string& kind, const std::string& path) {
        return "#sidebar " + kind + "[data-path=" + json(path).dump() + "]";
    }

    TempDir tmp;
    const std::string home = tmp / "w";
    const std::string other = tmp / "o";
    std::unique_ptr<platform::Defaults> ud = platform::makeMemoryDefaults();
    Shell shell{*ud, Opts{}, platform::systemClock()};
};

TEST_F(SidebarPage, APinShowsInEveryWindowAndUnpinningThereRemovesIt) {
    auto a = open(home, home + "/a.md");
    auto b = open(other, std::nullopt);
    const std::string doc = home + "/a.md";
    ASSERT_FALSE(waitShown(*a, [](const json& s) { return s.contains("tree pins"); }).is_null());

    ASSERT_TRUE(pick(*a, row(".tree .row.file", doc), "Pin"));
    EXPECT_TRUE(spinUntil([&] { return FS::folderPins(home) == std::vector<std::string>{doc}; }, 30s));
    // Its own folder's tree marks it; the other window, whose folder does not
    // hold it, lists it under Pinned.
    json inA = waitShown(*a, [&](const json& s) { return s["tree pins"] == json::array({doc}); });
    EXPECT_EQ(inA["tree pins"], json::array({doc})) << inA;
    EXPECT_FALSE(inA.contains("Pinned")) << inA;
    json inB = waitShown(*b, [&](const json& s) { return s.contains("Pinned"); });
    EXPECT_EQ(inB["Pinned"], json::array({doc})) << inB;

    ASSERT_TRUE(pick(*b, row(".row.info", doc), "Unpin"));
    inB = waitShown(*b, [](const json& s) { return !s.contains("Pinned"); });
    EXPECT_FALSE(inB.contains("Pinned")) << inB;
    EXPECT_TRUE(spinUntil([&] { return FS::folderPins(home).empty(); }, 30s));
    inA = waitShown(*a, [](const json& s) { return s["tree pins"] == json::array(); });
    EXPECT_EQ(inA["tree pins"], json::array()) << inA;
}

TEST_F(SidebarPage, ADocumentFromAnotherFolderIsRecentElsewhere) {
    shell.noteRecentFolder(other);
    auto a = open(home, home + "/a.md");
    const std::string x = other + "/x.md";
    auto b = open(other, x);
    // The page's report of its document made it recent; the window showing
    // the writing folder lists it, the one whose folder holds it does not.
    json inA = waitShown(*a, [](const json& s) { return s.contains("Recent"); });
    EXPECT_EQ(inA["Recent"], json::array({x})) << inA;
    json inB = shown(*b);
    EXPECT_EQ(inB.value("Recent", json::array({home + "/a.md"})), json::array({home + "/a.md"})) << inB;
    // The other folder is a place to go to; from there the way back is the
    // writing folder.
    EXPECT_EQ(inA["Places"], json::array({other})) << inA;
    EXPECT_EQ(inB["Places"], json::array({home})) << inB;
    auto r = evaluate(a->web(), "document.querySelector('#sidebar .row.info .where')?.textContent ?? ''", 10s);
    EXPECT_EQ(r.value, FS::lastComponent(tmp.path()) + " \u203a o") << "the place shown under a recent document";
}

TEST_F(SidebarPage, ARenamedPinnedDocumentStaysPinned) {
    auto a = open(home, std::nullopt);
    auto b = open(other, std::nullopt);
    const std::string doc = home + "/a.md";
    FS::setPinned(doc, true);
    shell.broadcastListsChanged(*a);
    ASSERT_EQ(waitShown(*b, [](const json& s) { return s.contains("Pinned"); })["Pinned"], json::array({doc}));

    ASSERT_TRUE(pick(*a, row(".tree .row.file", doc), "Rename"));
    // The page asks for the new name in a field of its own.
    bool typed = false;
    spinUntil([&] {
        if (typed)
            return true;
        auto r = evaluate(a->web(), R"((() => {
        const input = document.querySelector('.dialog-input');
        if (!input) return false;
        input.value = 'renamed.md';
        input.form.requestSubmit();
        return true; })())", 10s);
        typed = r.ok && r.value == true;
        return typed;
    }, 30s);
    ASSERT_TRUE(typed) << "no rename field";

    const std::string renamed = home + "/renamed.md";
    EXPECT_TRUE(spinUntil([&] { return ::access(renamed.c_str(), F_OK) == 0; }, 30s));
    EXPECT_EQ(FS::folderPins(home), std::vector<std::string>{renamed});
    json inB = waitShown(*b, [&](const json& s) { return s["Pinned"] == json::array({renamed}); });
    EXPECT_EQ(inB["Pinned"], json::array({renamed})) << inB;
    json inA = waitShown(*a, [&](const json& s) { return s["tree pins"] == json::array({renamed}); });
    EXPECT_EQ(inA["tree pins"], json::array({renamed})) << inA;
}

TEST_F(SidebarPage, APinnedDocumentReplacedOnItsInodeIsGoneNotMoved) {
    const std::string pinned = other + "/p.md";
    ASSERT_TRUE(writeFile(pinned, "pinned\n"));
    FS::setPinned(pinned, true);  // outside the writing folder: found again by its bookmark
    auto a = open(home, std::nullopt);
    ASSERT_EQ(waitShown(*a, [](const json& s) { return s.contains("Pinned"); })["Pinned"], json::array({pinned}));

    // Deleted, and another document made beside it. ext4 hands the freed
    // inode to the next file at once, unless another process takes it
    // first: the stored bookmark is pointed at the new file's inode, which
    // is exactly what reuse leaves on disk.
    ASSERT_EQ(::unlink(pinned.c_str()), 0);
    const std::string reuse = other + "/new.md";
    ASSERT_TRUE(writeFile(reuse, "another\n"));
    auto stored = FS::readGlobalPins();
    ASSERT_EQ(stored.size(), 1u);
    auto mark = platform::bookmark::base64DecodeStrict(stored[0]["mark"]);
    ASSERT_TRUE(mark);
    json record = json::parse(*mark);
    record["ino"] = inodeOf(reuse);
    stored[0]["mark"] = platform::bookmark::base64Encode(record.dump());
    FS::writeGlobalPins(stored);

    EXPECT_TRUE(FS::globalPins().empty());
    auto b = open(home, std::nullopt);
    json inB = waitShown(*b, [](const json& s) { return s.contains("tree pins"); });
    EXPECT_FALSE(inB.contains("Pinned")) << inB;
    shell.broadcastListsChanged(*b);  // as a pin change in b would
    json inA = waitShown(*a, [](const json& s) { return !s.contains("Pinned"); });
    EXPECT_FALSE(inA.contains("Pinned")) << inA;
}

}  // namespace
