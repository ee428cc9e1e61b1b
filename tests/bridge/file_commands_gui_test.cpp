// The sidebar's file commands through a real page: what each answers, what
// it does on disk, what it tells the shell, and what a window that may not
// touch a path gets instead; also the commands that open a folder or a
// document, which may reach no further than the window already does.
#include "platform/dispatch.h"
#include "platform/file_manager.h"
#include "platform/trash.h"
#include "store/graves.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/side.h"
#include "tests/support/history_texts.h"
#include "tests/support/immutable_dir.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <regex>

namespace {

using namespace testsupport;
using nlohmann::json;

bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..")
                out.push_back(n);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void snapshot(const std::string& path, const std::string& bytes) {
    FS::historyQueue().sync([&] { FS::writeSnapshot(path, bytes, true); });
}

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        FS::setRoot(home);
        ASSERT_TRUE(writeFile(home + "/a.md", "alpha\n"));
        ASSERT_TRUE(writeFile(outside + "/z.md", "zed\n"));
        win = openTestWindow(app, home);
        ASSERT_TRUE(win);
    }
    void TearDown() override {
        platform::trash::setMoverForTesting({});
        FS::setRoot("");
    }
    json ask(const json& msg) { return askPage(*win, msg.dump()); }
    // Posts without waiting for an answer; the answers that came meanwhile.
    json post(const json& msg) { return repliesTo(*win, msg.dump()); }
    // The shell calls since the last look, and forget them.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        for (auto& c : app.calls)
            if (c.rfind("addRecentFile", 0) != 0 && c.rfind("schedulePersist", 0) != 0)
                out.push_back(c);
        app.calls.clear();
        return out;
    }
    using Calls = std::vector<std::string>;

    TempDir tmp;
    const std::string home = tmp / "w";
    const std::string outside = tmp / "out";
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

TEST_F(FileCommands, CreateCopyRenameAndMove) {
    // New file and folder in the window folder, and beside a granted folder
    // outside the writing folder, where a new draft follows its title.
    EXPECT_EQ(ask({{"cmd", "newFile"}}), json({{"path", home + "/Untitled.md"}, {"error", nullptr}}));
    EXPECT_EQ(fileOrMissing(home + "/Untitled.md"), "");
    EXPECT_TRUE(FS::sideGet("name", home + "/Untitled.md").is_null());
    EXPECT_EQ(ask({{"cmd", "newFile"}, {"dir", home}})["path"], home + "/Untitled 2.md");
    app.authorize(outside, AppDelegate::Grant::Dirs);
    EXPECT_EQ(ask({{"cmd", "newFile"}, {"dir", outside}})["path"], outside + "/Untitled.md");
    EXPECT_EQ(FS::sideGet("name", outside + "/Untitled.md"), "auto");
    EXPECT_EQ(ask({{"cmd", "newFile"}, {"dir", home + "/a.md"}}), json({{"path", nullptr}, {"error", "missing"}}));
    EXPECT_EQ(ask({{"cmd", "newFolder"}}), json({{"path", home + "/Untitled Folder"}}));

    EXPECT_EQ(ask({{"cmd", "duplicate"}, {"path", home + "/a.md"}}), json({{"path", home + "/a copy.md"}}));
    EXPECT_EQ(fileOrMissing(home + "/a copy.md"), "alpha\n");
    EXPECT_EQ(takeCalls(), Calls{});

    // Rename: announced as a move, and the typed name is kept from now on.
    EXPECT_EQ(ask({{"cmd", "rename"}, {"path", home + "/a.md"}, {"name", "b"}}), json({{"path", home + "/b.md"}}));
    EXPECT_EQ(fileOrMissing(home + "/b.md"), "alpha\n");
    EXPECT_EQ(FS::sideGet("name", home + "/b.md"), "manual");
    EXPECT_EQ(takeCalls(), Calls{"pathMoved " + home + "/a.md " + home + "/b.md"});
    // The same name: same path, nothing announced, still "manual".
    EXPECT_EQ(ask({{"cmd", "rename"}, {"path", home + "/a copy.md"}, {"name", "a copy"}}),
              json({{"path", home + "/a copy.md"}}));
    EXPECT_EQ(FS::sideGet("name", home + "/a copy.md"), "manual");
    EXPECT_EQ(takeCalls(), Calls{});
    json refused = ask({{"cmd", "rename"}, {"path", home + "/b.md"}, {"name", ".hidden"}});
    EXPECT_TRUE(refused["path"].is_null());
    EXPECT_TRUE(refused["error"].is_string());

    // Rename after the title, unless the writer named the file.
    EXPECT_EQ(ask({{"cmd", "autoName"}, {"path", home + "/b.md"}, {"name", "Other"}}), json({{"path", home + "/b.md"}}));
    EXPECT_EQ(ask({{"cmd", "autoName"}, {"path", home + "/Untitled.md"}, {"name", "My Title"}}),
              json({{"path", home + "/My Title.md"}}));
    EXPECT_EQ(FS::sideGet("name", home + "/My Title.md"), "auto");
    EXPECT_EQ(takeCalls(), Calls{"pathMoved " + home + "/Untitled.md " + home + "/My Title.md"});

    // Move into a folder, and to an exact path (parents made).
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(ask({{"cmd", "move"}, {"path", home + "/b.md"}, {"dir", home + "/sub"}}),
              json({{"path", home + "/sub/b.md"}}));
    EXPECT_EQ(ask({{"cmd", "mv"}, {"path", home + "/sub/b.md"}, {"to", home + "/deep/er/c.md"}}),
              json({{"path", home + "/deep/er/c.md"}}));
    EXPECT_EQ(fileOrMissing(home + "/deep/er/c.md"), "alpha\n");
    EXPECT_EQ(takeCalls(), (Calls{"pathMoved " + home + "/b.md " + home + "/sub/b.md",
                                  "pathMoved " + home + "/sub/b.md " + home + "/deep/er/c.md"}));
    // A move that cannot happen (already there) answers null.
    EXPECT_EQ(ask({{"cmd", "move"}, {"path", home + "/deep/er/c.md"}, {"dir", home + "/deep/er"}}),
              json({{"path", nullptr}}));
}

TEST_F(FileCommands, DeniedRequestsChangeNothing) {
    const std::string z = outside + "/z.md";
    ASSERT_TRUE(writeFile(outside + "/Untitled.md", ""));
    const json nullPath = {{"path", nullptr}};
    struct Case {
        json msg;
        json reply;
    } cases[] = {
        {{{"cmd", "newFile"}, {"dir", outside}}, {{"path", nullptr}, {"error", "denied"}}},
        {{{"cmd", "newFile"}, {"dir", ""}}, {{"path", nullptr}, {"error", "denied"}}},
        {{{"cmd", "newFolder"}, {"dir", outside}}, nullPath},
        {{{"cmd", "duplicate"}, {"path", z}}, nullPath},
        {{{"cmd", "rename"}, {"path", z}, {"name", "y"}}, {{"path", nullptr}, {"error", "Access denied"}}},
        {{{"cmd", "autoName"}, {"path", z}, {"name", "y"}}, nullPath},
        {{{"cmd", "move"}, {"path", z}, {"dir", home}}, nullPath},
        {{{"cmd", "move"}, {"path", home + "/a.md"}, {"dir", outside}}, nullPath},
        {{{"cmd", "mv"}, {"path", z}, {"to", home + "/z.md"}}, nullPath},
        {{{"cmd", "mv"}, {"path", home + "/a.md"}, {"to", outside + "/a.md"}}, nullPath},
        {{{"cmd", "mv"}, {"path", home + "/a.md"}}, nullPath},
        {{{"cmd", "trash"}, {"path", z}}, {{"trash", nullptr}, {"tomb", nullptr}}},
        {{{"cmd", "bury"}, {"path", z}}, nullptr},
        {{{"cmd", "discardEmpty"}, {"path", outside + "/Untitled.md"}}, false},
        // Paths the page may not name at all.
        {{{"cmd", "trash"}, {"path", home + "/../out/z.md"}}, {{"trash", nullptr}, {"tomb", nullptr}}},
        {{{"cmd", "duplicate"}, {"path", "a.md"}}, nullPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.msg), c.reply) << c.msg.dump();
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(fileOrMissing(z), "zed\n");
    EXPECT_EQ(fileOrMissing(home + "/a.md"), "alpha\n");
    EXPECT_TRUE(exists(outside + "/Untitled.md"));
    EXPECT_FALSE(exists(outside + "/Untitled Folder"));
    EXPECT_FALSE(exists(home + "/z.md"));
}

TEST_F(FileCommands, TrashAndRestoreWithHistoryAndSideData) {
    const std::string doc = home + "/a.md";
    snapshot(doc, "alpha\n");
    FS::sideSet("thoughts", doc, json::array({"a note"}));

    json t = ask({{"cmd", "trash"}, {"path", doc}});
    ASSERT_TRUE(t["trash"].is_string()) << t;
    ASSERT_TRUE(t["tomb"].is_string()) << t;
    const std::string inTrash = t["trash"];
    const std::string tomb = t["tomb"];
    EXPECT_TRUE(std::regex_match(tomb, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(inTrash.rfind(platform::trash::homeTrash() + "/files/", 0), 0u) << inTrash;
    EXPECT_FALSE(exists(doc));
    EXPECT_EQ(fileOrMissing(inTrash), "alpha\n");
    EXPECT_TRUE(historyTexts(doc).empty());
    EXPECT_TRUE(FS::sideGet("thoughts", doc).is_null());
    EXPECT_EQ(takeCalls(), Calls{"pathGone " + doc});

    // Back out of the Trash, which this window may not write, with its
    // grave: history and side data return and no move is announced.
    ASSERT_FALSE(win->mayWrite(inTrash));
    EXPECT_EQ(ask({{"cmd", "mv"}, {"path", inTrash}, {"to", doc}, {"tomb", tomb}}), json({{"path", doc}}));
    EXPECT_EQ(fileOrMissing(doc), "alpha\n");
    EXPECT_EQ(historyTexts(doc), std::vector<std::string>{"alpha\n"});
    EXPECT_EQ(FS::sideGet("thoughts", doc), json::array({"a note"}));
    EXPECT_FALSE(exists(Graves::gravesDir() + "/" + tomb));
    EXPECT_FALSE(exists(platform::trash::homeTrash() + "/info/" + FS::lastComponent(inTrash) + ".trashinfo"));
    EXPECT_EQ(takeCalls(), Calls{});

    // A tomb that is no grave id is not used: the move is announced instead
    // and the grave stays where it is.
    t = ask({{"cmd", "trash"}, {"path", doc}});
    const std::string inTrash2 = t["trash"];
    const std::string tomb2 = t["tomb"];
    takeCalls();
    for (const std::string& bad :
         std::vector<std::string>{"../" + tomb2, tomb2 + "/x", "", "ABCDEF01-2345-6789-abcd-ef0123456789"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(writeFile(platform::trash::homeTrash() + "/files/probe.md", "p"));
        const std::string to = home + "/probe.md";
        EXPECT_EQ(ask({{"cmd", "mv"}, {"path", platform::trash::homeTrash() + "/files/probe.md"}, {"to", to},
                       {"tomb", bad}}),
                  json({{"path", to}}));
        EXPECT_EQ(takeCalls(), Calls{"pathMoved " + platform::trash::homeTrash() + "/files/probe.md " + to});
        ::unlink(to.c_str());
    }
    EXPECT_TRUE(exists(Graves::gravesDir() + "/" + tomb2));

    // Only this user's trash counts: a folder that is merely named like one
    // is no way in.
    ASSERT_TRUE(writeFile(outside + "/.Trash/files/x.md", "x"));
    ASSERT_TRUE(writeFile(outside + "/.Trash-0/files/y.md", "y"));
    EXPECT_EQ(ask({{"cmd", "mv"}, {"path", outside + "/.Trash/files/x.md"}, {"to", home + "/x.md"}}),
              json({{"path", nullptr}}));
    EXPECT_EQ(ask({{"cmd", "mv"}, {"path", outside + "/.Trash-0/files/y.md"}, {"to", home + "/y.md"}}),
              json({{"path", nullptr}}));
    // Out of the trash into a place the window may not create in.
    EXPECT_EQ(ask({{"cmd", "mv"}, {"path", inTrash2}, {"to", outside + "/a.md"}, {"tomb", tomb2}}),
              json({{"path", nullptr}}));
    EXPECT_FALSE(exists(home + "/x.md"));
    EXPECT_FALSE(exists(outside + "/a.md"));
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(FileCommands, TrashFailures) {
    const std::string doc = home + "/a.md";
    snapshot(doc, "alpha\n");
    FS::sideSet("cuts", doc, json::array({"cut"}));

    // The trash refused: the burial is undone and nothing is announced.
    platform::trash::setMoverForTesting([](const std::string&) { return platform::trash::Result{"", EACCES}; });
    EXPECT_EQ(ask({{"cmd", "trash"}, {"path", doc}}), json({{"trash", nullptr}, {"tomb", nullptr}}));
    EXPECT_EQ(fileOrMissing(doc), "alpha\n");
    EXPECT_EQ(historyTexts(doc), std::vector<std::string>{"alpha\n"});
    EXPECT_EQ(FS::sideGet("cuts", doc), json::array({"cut"}));
    EXPECT_EQ(takeCalls(), Calls{});

    // The trash took the item but could not say where: still trashed, and
    // the grave keeps history and side data for a later restore.
    const std::string away = tmp / "away.md";
    platform::trash::setMoverForTesting([away](const std::string& p) {
        return platform::trash::Result{"", ::rename(p.c_str(), away.c_str()) == 0 ? 0 : errno};
    });
    json t = ask({{"cmd", "trash"}, {"path", doc}});
    EXPECT_TRUE(t["trash"].is_null()) << t;
    ASSERT_TRUE(t["tomb"].is_string()) << t;
    EXPECT_FALSE(exists(doc));
    EXPECT_TRUE(historyTexts(doc).empty());
    EXPECT_TRUE(exists(Graves::gravesDir() + "/" + t["tomb"].get<std::string>()));
    EXPECT_EQ(takeCalls(), Calls{"pathGone " + doc});
}

TEST_F(FileCommands, DiscardEmptyDraft) {
    struct Case {
        const char* name;
        const char* bytes;
        bool discarded;
    } cases[] = {
        {"Untitled.md", "", true},
        {"Untitled 3.markdown", "", true},
        {"Untitled 4.MD", "", true},
        {"untitled.md", "", false},
        {"Untitled 5.md", "x", false},
        {"notes.md", "", false},
        {"Untitled.txt", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = home + "/" + c.name;
        ASSERT_TRUE(writeFile(p, c.bytes));
        EXPECT_EQ(ask({{"cmd", "discardEmpty"}, {"path", p}}), json(c.discarded));
        EXPECT_EQ(exists(p), !c.discarded);
        EXPECT_EQ(takeCalls(), c.discarded ? Calls{"pathGone " + p} : Calls{});
    }
    EXPECT_EQ(ask({{"cmd", "discardEmpty"}, {"path", home + "/Untitled 9.md"}}), json(false));

    // A draft that cannot be removed is still there: not gone, answered false.
    ASSERT_EQ(::mkdir((home + "/locked").c_str(), 0755), 0);
    const std::string locked = home + "/locked/Untitled.md";
    ASSERT_TRUE(writeFile(locked, ""));
    ImmutableDir freeze(home + "/locked");
    if (!freeze.ok())
        GTEST_SKIP() << "cannot make a folder immutable here";
    EXPECT_EQ(ask({{"cmd", "discardEmpty"}, {"path", locked}}), json(false));
    EXPECT_TRUE(exists(locked));
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(FileCommands, BuryAndPins) {
    const std::string doc = home + "/a.md";
    snapshot(doc, "alpha\n");
    json id = ask({{"cmd", "bury"}, {"path", doc}});
    ASSERT_TRUE(id.is_string()) << id;
    EXPECT_TRUE(historyTexts(doc).empty());
    EXPECT_TRUE(ask({{"cmd", "bury"}, {"path", doc}}).is_null());  // nothing left to bury

    EXPECT_EQ(ask({{"cmd", "pin"}, {"path", doc}}), json({{"pins", json::array({doc})}}));
    EXPECT_EQ(takeCalls(), Calls{"broadcastListsChanged"});
    // Denied: the pins as they are, nobody told.
    EXPECT_EQ(ask({{"cmd", "pin"}, {"path", outside + "/z.md"}}), json({{"pins", json::array({doc})}}));
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(ask({{"cmd", "pin"}, {"path", doc}, {"on", false}}), json({{"pins", json::array()}}));
    EXPECT_EQ(takeCalls(), Calls{"broadcastListsChanged"});
}

TEST_F(FileCommands, WindowFolderAndRecents) {
    repliesTo(*win, "{cmd: 'ready'}");
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    // Refused: a file, a folder the window may not read, a missing folder.
    for (const std::string& p : std::vector<std::string>{home + "/a.md", outside, home + "/nope", ""})
        EXPECT_EQ(repliesTo(*win, json({{"cmd", "setWindowFolder"}, {"id", 1}, {"path", p}}).dump()),
                  json::parse("[{\"fn\":\"resolve\",\"args\":[1,false]}]"))
            << p;
    EXPECT_EQ(takeCalls(), Calls{});
    // Accepted: no answer; the page hears of it through oq.setFolder().
    EXPECT_EQ(repliesTo(*win, json({{"cmd", "setWindowFolder"}, {"id", 2}, {"path", home + "/sub"}}).dump()),
              json::array());
    EXPECT_EQ(win->folder, home + "/sub");
    EXPECT_EQ(pageCalls(*win, "setFolder").size(), 1u);

    EXPECT_EQ(repliesTo(*win, R"({cmd: 'chooseWindowFolder', id: 3, writing: true})"), json::array());
    EXPECT_EQ(repliesTo(*win, R"({cmd: 'chooseWindowFolder', id: 4})"), json::array());
    EXPECT_EQ(ask({{"cmd", "useDefaultFolder"}}), json(true));
    EXPECT_EQ(ask({{"cmd", "recentRemove"}, {"path", "/gone/r.md"}}), json(true));
    EXPECT_EQ(takeCalls(), (Calls{"setFolder " + home + "/sub", "chooseFolderLater default", "chooseFolderLater",
                                  "resetMissingFolders", "forgetRecentFile /gone/r.md"}));
}

// A file manager on the test's session bus that records what it is asked
// to show.
class FakeFileManager {
public:
    FakeFileManager() {
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_ || !info_)
            return;
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer self) {
                if (g_strcmp0(method, "ShowItems") == 0) {
                    GVariantIter* it = nullptr;
                    const char* startup = nullptr;
                    g_variant_get(params, "(as&s)", &it, &startup);
                    const char* uri = nullptr;
                    while (g_variant_iter_next(it, "&s", &uri))
                        static_cast<FakeFileManager*>(self)->shown.push_back(uri);
                    g_variant_iter_free(it);
                }
                g_dbus_method_invocation_return_value(inv, nullptr);
            },
            nullptr, nullptr, {}};
        reg_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection*, const char*, gpointer self) {
                                                  static_cast<FakeFileManager*>(self)->owned = true;
                                              },
                                              nullptr, this, nullptr);
    }
    ~FakeFileManager() {
        if (owner_)
            g_bus_unown_name(owner_);
        if (reg_)
            g_dbus_connection_unregister_object(bus_, reg_);
        if (bus_)
            g_object_unref(bus_);
        if (info_)
            g_dbus_node_info_unref(info_);
    }
    std::vector<std::string> shown;
    bool owned = false;

private:
    GDBusNodeInfo* info_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint reg_ = 0;
    guint owner_ = 0;
};

TEST_F(FileCommands, RevealAsksTheFileManager) {
    std::vector<std::string> opened;
    platform::fileManager::setFolderOpenerForTesting([&](const std::string& uri) { opened.push_back(uri); });
    const std::string spaced = home + "/a b#.md";
    ASSERT_TRUE(writeFile(spaced, "x"));
    {
        FakeFileManager fm;
        ASSERT_TRUE(spinUntil([&] { return fm.owned; }, 30s));
        EXPECT_EQ(repliesTo(*win, json({{"cmd", "reveal"}, {"id", 1}, {"path", spaced}}).dump()), json::array());
        repliesTo(*win, json({{"cmd", "reveal"}, {"path", outside + "/z.md"}}).dump());
        EXPECT_TRUE(spinUntil([&] { return !fm.shown.empty(); }, 30s));
        spinUntil([] { return false; }, 300ms);
        EXPECT_EQ(fm.shown, std::vector<std::string>{"file://" + home + "/a%20b%23.md"});
    }
    EXPECT_TRUE(opened.empty());

    // Nobody answers on the bus: the holding folder is opened instead.
    repliesTo(*win, json({{"cmd", "reveal"}, {"path", home + "/a.md"}}).dump());
    EXPECT_TRUE(spinUntil([&] { return !opened.empty(); }, 30s));
    EXPECT_EQ(opened, std::vector<std::string>{"file://" + home});
    platform::fileManager::setFolderOpenerForTesting({});
}

TEST_F(FileCommands, AFolderWindowOnlyForAFolderTheWindowReaches) {
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    for (const std::string& p : {outside, tmp.path(), home + "/a.md", home + "/nope", std::string("/"), std::string(""),
                                 std::string("w"), home + "/../out"}) {
        EXPECT_EQ(post({{"cmd", "openFolderWindow"}, {"id", 1}, {"path", p}}), json::array()) << p;
        EXPECT_EQ(takeCalls(), Calls{}) << p;
    }
    EXPECT_EQ(app.wins.size(), 1u);
    EXPECT_FALSE(app.authorizedDirs.count(Paths::key(outside)));

    // A folder inside the window's places, and the folder of a granted file.
    post({{"cmd", "openFolderWindow"}, {"path", home + "/sub"}});
    EXPECT_EQ(takeCalls(), (Calls{"openWindow " + home + "/sub blank", "noteRecentFolder " + home + "/sub"}));
    app.authorize(outside + "/z.md", AppDelegate::Grant::Paths);
    post({{"cmd", "openFolderWindow"}, {"path", outside}});
    EXPECT_EQ(takeCalls(), (Calls{"openWindow " + outside + " blank", "noteRecentFolder " + outside}));
}

TEST_F(FileCommands, ADocumentIsARegularFile) {
    app.calls.clear();
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(tmp / "pic.png", "not really a picture"));
    const json readPic = {{"cmd", "readImage"}, {"path", tmp / "pic.png"}};
    // The window's folder or a folder in it reported as the document is not
    // taken: no path, no recent file, no pictures from around the folder.
    for (const std::string& p : {home, home + "/sub"}) {
        post({{"cmd", "doc"}, {"path", p}, {"sel", 3}, {"title", "T"}});
        EXPECT_FALSE(win->path) << p;
        EXPECT_EQ(win->cursor, 0) << p;
        EXPECT_EQ(ask(readPic), nullptr) << p;
        EXPECT_EQ(app.calls, Calls{}) << p;
    }
    // Nor is a folder opened as a document.
    post({{"cmd", "open"}, {"path", home + "/sub"}});
    EXPECT_EQ(takeCalls(), Calls{});

    post({{"cmd", "open"}, {"path", home + "/a.md"}});
    EXPECT_EQ(takeCalls(), Calls{"openFile " + home + "/a.md tab=0"});
    post({{"cmd", "doc"}, {"path", home + "/a.md"}, {"sel", 3}});
    EXPECT_EQ(win->path.value_or(""), home + "/a.md");
    EXPECT_EQ(app.calls, (Calls{"addRecentFile " + home + "/a.md", "schedulePersist"}));
    // The document shown may vanish meanwhile: its reports still count.
    ASSERT_EQ(::unlink((home + "/a.md").c_str()), 0);
    post({{"cmd", "doc"}, {"path", home + "/a.md"}, {"sel", 5}});
    EXPECT_EQ(win->cursor, 5);
    EXPECT_EQ(win->path.value_or(""), home + "/a.md");
}

TEST_F(FileCommands, GrantedFoldersThemselvesStayWhereTheyAre) {
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    const std::string granted = outside;
    app.authorize(granted, AppDelegate::Grant::Dirs);
    const json nullPath = {{"path", nullptr}};
    for (const std::string& f : {home, granted}) {
        struct Case {
            json msg;
            json reply;
        } cases[] = {
            {{{"cmd", "duplicate"}, {"path", f}}, nullPath},
            {{{"cmd", "rename"}, {"path", f}, {"name", "renamed"}}, {{"path", nullptr}, {"error", "Access denied"}}},
            {{{"cmd", "autoName"}, {"path", f}, {"name", "Title"}}, nullPath},
            {{{"cmd", "move"}, {"path", f}, {"dir", f == home ? granted : home + "/sub"}}, nullPath},
            {{{"cmd", "mv"}, {"path", f}, {"to", home + "/sub/moved"}}, nullPath},
            {{{"cmd", "trash"}, {"path", f}}, {{"trash", nullptr}, {"tomb", nullptr}}},
            {{{"cmd", "bury"}, {"path", f}}, nullptr},
            // Onto the folder: the free name would be found beside it.
            {{{"cmd", "mv"}, {"path", home + "/a.md"}, {"to", f}}, nullPath},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ask(c.msg), c.reply) << c.msg.dump();
    }
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"out", "w"}));
    EXPECT_EQ(namesIn(home), (std::vector<std::string>{"a.md", "sub"}));
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"z.md"});

    // What lies inside them still changes, also a folder that was granted on
    // its own besides.
    app.authorize(home + "/sub", AppDelegate::Grant::Dirs);
    EXPECT_EQ(ask({{"cmd", "rename"}, {"path", home + "/sub"}, {"name", "s2"}}), json({{"path", home + "/s2"}}));
    EXPECT_EQ(ask({{"cmd", "move"}, {"path", outside + "/z.md"}, {"dir", home}}), json({{"path", home + "/z.md"}}));
    EXPECT_TRUE(exists(home + "/z.md"));
}

// Holds a serial queue until released (or the test ends), so work handed to
// it waits while the test changes the disk.
class HeldQueue {
public:
    explicit HeldQueue(const char* label) {
        platform::dispatch::serialQueue(label).async([held = go_.get_future().share()] { held.wait(); });
    }
    ~HeldQueue() { release(); }
    void release() {
        if (!released_)
            go_.set_value();
        released_ = true;
    }

private:
    std::promise<void> go_;
    bool released_ = false;
};

TEST_F(FileCommands, WorkGoesOnlyWhereTheRulesLooked) {
    const json denied = {{"error", "Access denied"}};
    // A link in the writing folder to a file outside that does not exist yet.
    ASSERT_EQ(::symlink((outside + "/new.md").c_str(), (home + "/dangling.md").c_str()), 0);
    for (const char* cmd : {"write", "convert"})
        EXPECT_EQ(ask({{"cmd", cmd}, {"path", home + "/dangling.md"}, {"text", "x"}, {"create", true}}), denied) << cmd;
    EXPECT_FALSE(exists(outside + "/new.md"));
    struct stat st {};
    EXPECT_TRUE(::lstat((home + "/dangling.md").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(ask({{"cmd", "rename"}, {"path", home + "/dangling.md"}, {"name", "b"}}),
              json({{"path", nullptr}, {"error", "Access denied"}}));

    // A folder swapped for a link to outside while the work waits its turn.
    ASSERT_TRUE(writeFile(home + "/d/doc.md", "mine\n"));
    ASSERT_TRUE(writeFile(outside + "/doc.md", "theirs\n"));
    const std::string doc = home + "/d/doc.md";
    {
        HeldQueue held("oq.save");
        EXPECT_EQ(post({{"cmd", "write"}, {"id", 501}, {"path", doc}, {"text", "x"}}), json::array());
        EXPECT_EQ(post({{"cmd", "convert"}, {"id", 502}, {"path", doc}}), json::array());
        ASSERT_EQ(::rename((home + "/d").c_str(), (home + "/d-old").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), (home + "/d").c_str()), 0);
    }
    json answers = json::array();
    ASSERT_TRUE(spinUntil([&] {
        answers = json::array();
        for (const auto& c : pageCalls(*win, "resolve"))
            if (c["args"][0] == 501 || c["args"][0] == 502)
                answers.push_back(c["args"][1]);
        return answers.size() == 2;
    }));
    EXPECT_EQ(answers, json::array({denied, denied}));
    EXPECT_EQ(fileOrMissing(outside + "/doc.md"), "theirs\n");
    EXPECT_EQ(fileOrMissing(home + "/d-old/doc.md"), "mine\n");
}

}  // namespace
