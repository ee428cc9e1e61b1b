// The sidebar's short lists (pins, recent documents, places and the facts
// about the writing folder), the place names under their documents, and the
// recent lists the shell keeps in the user defaults.
#include "app/shell.h"
#include "app/sidebar_lists.h"
#include "platform/clock.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/support.h"
#include "tests/support/writing_folder_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testsupport;
using nlohmann::json;

// Holds the interface language for one scope. The destructor unsets OQ_LANG rather than restoring
// an earlier value, so an inner Lang would leave an outer one without its language.
class Lang {
public:
    explicit Lang(const char* lang) { ::setenv("OQ_LANG", lang, 1); }
    ~Lang() { ::unsetenv("OQ_LANG"); }
};

TEST(FolderTitle, LastTwoNamesOrTheHomeAndCloudLabels) {
    const std::string h = "/home/ann";
    const std::string c = h + "/Library/Mobile Documents/com~apple~CloudDocs";
    struct Case {
        const char* lang;
        std::string folder;
        std::string title;
    } cases[] = {
        {"en", c, "iCloud Drive"},
        {"zh", c, "iCloud 云盘"},
        {"en", c + "/Notes", "iCloud Drive \u203a Notes"},
        {"en", c + "/Notes/2024/may", "2024 \u203a may"},
        {"en", h, "Home"},
        {"zh", h, "个人"},
        {"en", h + "/Notes", "Notes"},
        {"en", h + "/Notes/drafts", "Notes \u203a drafts"},
        {"en", h + "//Notes//drafts/", "Notes \u203a drafts"},
        // A name that merely begins like the home folder is not in it.
        {"en", "/home/anna/x", "anna \u203a x"},
        {"en", "/", "/"},
        {"en", "/srv", "srv"},
        {"en", "/srv/a/b", "a \u203a b"},
    };
    // The home folder is passed in, so the titles don't depend on the account running the test.
    // The cloud label counts as one of the two names: "/Notes" under it gives "iCloud Drive ›
    // Notes", while "/Notes/2024/may" has two names after it and drops the label. The home label
    // shows only for the home folder itself, so h + "/Notes" is plain "Notes".
    for (const auto& k : cases) {
        Lang lang(k.lang);
        EXPECT_EQ(folderTitle(k.folder, h), k.title) << k.folder << " " << k.lang;
    }
}

// A writing folder w with two documents, a folder elsewhere with more, and a
// pin in each place.
class Lists : public WritingFolderTest {
protected:
    // The files are written before the pins are set, so both pins name existing documents. The
    // order of the two setPinned calls, inner then outer, is the order in which the pins test
    // expects them back.
    void SetUp() override {
        WritingFolderTest::SetUp();
        for (const auto& p : {inner, w / "b.md", outer, elsewhere + "/b.markdown", elsewhere + "/c.txt"})
            ASSERT_TRUE(writeFile(p, "x\n"));
        FS::setPinned(inner, true);
        FS::setPinned(outer, true);
    }
    json lists(const std::string& folder, const std::vector<std::string>& recentFiles = {},
               const std::vector<std::string>& recentFolders = {}) {
        return sidebarListsFor(folder, recentFiles, recentFolders, grants);
    }
    // An entry without a path becomes an empty string, so it shows up as a mismatch in the
    // comparison instead of throwing.
    static std::vector<std::string> paths(const json& infos) {
        std::vector<std::string> out;
        for (const auto& i : infos)
            out.push_back(i.value("path", ""));
        return out;
    }

    // Members are initialized in declaration order, and elsewhere and outer are built from the
    // ones above them, so this order has to stay.
    TempDir other;
    const std::string inner = w / "a.md";
    const std::string elsewhere = other / "e";
    const std::string outer = elsewhere + "/pinned.md";
    // Handed to sidebarListsFor on each call and not cleared in between, so it gathers the grants
    // of all the calls a test makes.
    std::set<std::string> grants;
};

TEST_F(Lists, PinsInsideTheWindowsFolderAreListedButNotDescribed) {
    struct Case {
        std::string folder;
        std::vector<std::string> described;
    } cases[] = {
        {w.path(), {outer}},
        {elsewhere, {inner}},
        {other.path(), {inner}},
        // A folder whose name merely begins with the writing folder's.
        {w.path() + "x", {inner, outer}},
        {"", {inner, outer}},
    };
    // Both pins are listed for each folder; only the descriptions vary. For other.path() the
    // pinned document lies one level down, in "e", and still counts as inside, which leaves inner
    // alone. An empty folder contains nothing, so both are described.
    for (const auto& k : cases) {
        json l = lists(k.folder);
        EXPECT_EQ(l["pins"], json({inner, outer})) << k.folder;
        EXPECT_EQ(paths(l["pinInfo"]), k.described) << k.folder;
    }
    // The page may open every pin, also the one outside every granted folder.
    EXPECT_EQ(grants, (std::set<std::string>{Paths::key(inner), Paths::key(outer)}));
}

TEST_F(Lists, ADescribedDocument) {
    // A quarter of a second is exact in a double, so the times can be compared with plain equality
    // while still showing that the fraction survives. Setting the time moves the inode's own
    // change time to now, so the expected ctime can't be that one.
    setMTime(outer, 1700000000.25);
    Lang lang("en");
    json info = lists(w.path())["pinInfo"][0];
    EXPECT_EQ(info, json({{"path", outer}, {"name", "pinned.md"}, {"mtime", 1700000000.25},
                          {"ctime", 1700000000.25}, {"where", folderTitle(elsewhere)}}));
    // A file that is not there is described with time zero instead of failing.
    EXPECT_EQ(fileInfo(other / "gone.md")["mtime"], 0.0);
}

TEST_F(Lists, RecentDocumentsFromElsewhere) {
    ASSERT_TRUE(writeFile(other / "UPPER.MD", "x\n"));
    ASSERT_EQ(::symlink(outer.c_str(), (other / "alias.md").c_str()), 0);
    const std::vector<std::string> stored = {
        w / "b.md",                // inside the window's folder
        elsewhere + "/c.txt",       // not a document
        other / "missing.md",      // gone
        other / "alias.md",        // the pinned document under another name
        outer,                     // pinned
        elsewhere + "/b.markdown",
        other / "UPPER.MD",
    };
    // Five of the seven entries fall away for the reasons noted beside them. UPPER.MD stays, so
    // the extension is matched without regard to case, and the stored order is kept.
    EXPECT_EQ(paths(lists(w.path(), stored)["recent"]),
              (std::vector<std::string>{elsewhere + "/b.markdown", other / "UPPER.MD"}));
    // Seen from another folder, the writing folder's documents are elsewhere.
    EXPECT_EQ(paths(lists(elsewhere, stored)["recent"]),
              (std::vector<std::string>{w / "b.md", other / "UPPER.MD"}));

    std::vector<std::string> many;
    for (int i = 0; i < 7; ++i) {
        many.push_back(other / ("n" + std::to_string(i) + ".md"));
        ASSERT_TRUE(writeFile(many.back(), "x\n"));
    }
    // Seven documents qualify and the list stops at five, taking them from the front.
    EXPECT_EQ(paths(lists(w.path(), many)["recent"]), std::vector<std::string>(many.begin(), many.begin() + 5));
}

TEST_F(Lists, PlacesLeaveOutTheWindowsFolderAndTheWritingFolder) {
    const std::string link = other / "w-link";
    ASSERT_EQ(::symlink(w.path().c_str(), link.c_str()), 0);
    std::vector<std::string> folders = {w.path(), link, elsewhere, other.path()};
    for (int i = 0; i < 6; ++i) {
        folders.push_back(other / ("p" + std::to_string(i)));
        ASSERT_EQ(::mkdir(folders.back().c_str(), 0755), 0);
    }
    // Ten folders go in. The writing folder, its link and the window's own folder drop out,
    // leaving other.path() and p0 to p5. The limit of six then cuts p5, so the last place is p4. A
    // folder that contains the window's folder is still a place.
    json places = lists(elsewhere, {}, folders)["places"];
    ASSERT_EQ(places.size(), 6u) << places;
    EXPECT_EQ(places[0], json({{"path", other.path()}, {"name", FS::lastComponent(other.path())}}));
    EXPECT_EQ(places[5]["path"], other / "p4");
}

TEST_F(Lists, TheWritingFolderFacts) {
    ASSERT_EQ(::symlink(w.path().c_str(), (other / "w-link").c_str()), 0);
    struct Case {
        std::string folder;
        bool missing;
        bool isHome;
    } cases[] = {
        {w.path(), false, true},
        {other / "w-link", false, true},
        {w.path() + "/", false, true},
        {elsewhere, false, false},
        {other / "nowhere", true, false},
        {inner, true, false},  // a file is no folder
        {"", true, false},
    };
    // The link and the trailing slash show that isHome compares folders, not texts. "home" names
    // the writing folder even when the window's own folder is missing.
    for (const auto& k : cases) {
        json l = lists(k.folder);
        EXPECT_EQ(l["home"], w.path());
        EXPECT_EQ(l["missing"], k.missing) << k.folder;
        EXPECT_EQ(l["isHome"], k.isHome) << k.folder;
    }
}

// The shell's recent lists, with no window: what is stored and what is read.
class RecentLists : public WritingFolderTest {
protected:
    // Reads the raw stored array, past any filtering the shell does when it offers a list. An
    // absent key reads as an empty list, so tests that care about the difference ask has()
    // instead.
    std::vector<std::string> stored(const char* key) {
        std::vector<std::string> out;
        if (auto v = ud->get(key))
            for (const auto& e : *v)
                out.push_back(e.get<std::string>());
        return out;
    }
    // Declared before the shell, which goes on writing to it after construction, so it has to be
    // built first and destroyed last.
    std::unique_ptr<platform::Defaults> ud = platform::makeMemoryDefaults();
    Shell shell{*ud, Opts{}, platform::systemClock()};
};

TEST_F(RecentLists, TwelveDocumentsOncePerFileNewestFirst) {
    std::vector<std::string> docs;
    for (int i = 0; i < 13; ++i) {
        docs.push_back(w / ("d" + std::to_string(i) + ".md"));
        // None of these files exists yet, so a recent document is stored without a check on disk,
        // unlike a folder. Thirteen go in and twelve stay: d12 is in front, d1 at the back, and d0
        // has fallen off.
        shell.addRecentFile(docs.back());
    }
    auto files = stored("recentFiles");
    ASSERT_EQ(files.size(), 12u);
    EXPECT_EQ(files.front(), docs[12]);
    EXPECT_EQ(files.back(), docs[1]);

    // The same file under another name replaces its entry; the same text
    // again at the front writes nothing.
    ASSERT_TRUE(writeFile(docs[5], "x\n"));
    ASSERT_EQ(::symlink(w.path().c_str(), (w / "link").c_str()), 0);
    shell.addRecentFile(w / "link/d5.md");
    files = stored("recentFiles");
    EXPECT_EQ(files.front(), w / "link/d5.md");
    EXPECT_EQ(std::count(files.begin(), files.end(), docs[5]), 0);
    EXPECT_EQ(files.size(), 12u);
    // Cleared first, because the earlier additions may have set it and the check below is about
    // this one call.
    shell.menuDirty = false;
    shell.addRecentFile(w / "link/d5.md");
    EXPECT_FALSE(shell.menuDirty);

    // The stored entry is "link/d5.md", yet the plain name removes it: forgetting also goes by
    // file, not by text.
    shell.forgetRecentFile(docs[5]);
    EXPECT_EQ(stored("recentFiles").size(), 11u);
    EXPECT_TRUE(shell.menuDirty);
    shell.forgetRecentFile(w / "never.md");
    EXPECT_EQ(stored("recentFiles").size(), 11u);

    shell.clearRecentFiles();
    // Clearing removes the key itself rather than storing an empty array.
    EXPECT_FALSE(ud->has("recentFiles"));
}

TEST_F(RecentLists, EightFoldersOncePerText) {
    // A folder that is not there is never remembered.
    shell.noteRecentFolder(w / "missing");
    EXPECT_FALSE(ud->has("recents"));
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(::mkdir((w / ("f" + std::to_string(i))).c_str(), 0755), 0);
        shell.noteRecentFolder(w / ("f" + std::to_string(i)));
    }
    for (int i = 0; i < 9; ++i) {
        if (i == 7)
            continue;
        // Removed only after they were noted, since a missing folder would not be stored. The
        // stored list keeps them, and just f7 is left to be offered below.
        ASSERT_EQ(::rmdir((w / ("f" + std::to_string(i))).c_str()), 0);
    }
    auto folders = stored("recents");
    ASSERT_EQ(folders.size(), 8u);
    EXPECT_EQ(folders.front(), w / "f8");
    EXPECT_EQ(folders.back(), w / "f1");
    // Two texts of one folder are two entries.
    shell.noteRecentFolder(w.path());
    shell.noteRecentFolder(w.path() + "/");
    // Noting the first text again moves it to the front instead of adding a third entry. The list
    // is then w, w/, f8 down to f3, which is again eight.
    shell.noteRecentFolder(w.path());
    folders = stored("recents");
    EXPECT_EQ(folders[0], w.path());
    EXPECT_EQ(folders[1], w.path() + "/");
    EXPECT_EQ(folders.size(), 8u);
    // Only the folders that exist are offered.
    EXPECT_EQ(shell.recentFolders(), (std::vector<std::string>{w.path(), w.path() + "/", w / "f7"}));
}

TEST_F(RecentLists, ARecentFolderBecomesTheWritingFolderOrLeavesTheList) {
    TempDir other;
    // The missing folder is stored twice, so opening it has to remove both entries, not just the
    // first.
    ud->set("recents", json::array({w / "gone", other.path(), w / "gone"}));
    shell.openRecent(w / "gone");
    EXPECT_EQ(stored("recents"), std::vector<std::string>{other.path()});

    // Opening a folder that exists changes the root, the shell's home, the stored folder with its
    // mark, and the granted folders together. It was already in the list, so it stays a single
    // entry.
    shell.openRecent(other.path());
    EXPECT_EQ(FS::root(), other.path());
    EXPECT_EQ(shell.home().path, other.path());
    EXPECT_EQ(ud->get("folder").value_or(json()), other.path());
    EXPECT_TRUE(ud->has("folderMark"));
    EXPECT_EQ(stored("recents"), std::vector<std::string>{other.path()});
    EXPECT_TRUE(shell.authorizedDirs.count(Paths::key(other.path())));
}

TEST_F(RecentLists, TheGrantsOfTheLaunch) {
    TempDir other;
    ASSERT_TRUE(writeFile(other / "p.md", "x\n"));
    ASSERT_TRUE(writeFile(w / "in.md", "x\n"));
    FS::setPinned(other / "p.md", true);
    FS::setPinned(w / "in.md", true);
    ud->set("recents", json::array({other.path(), w / "gone", "relative"}));
    ud->set("recentFiles", json::array({w / "never-made.md", "relative.md", ""}));
    Opts opts;
    opts.folder = w.path();
    opts.open = "sub/new.md";
    // A second shell on the same defaults, built after the pins, lists and options are in place,
    // as a launch would find them.
    Shell launched{*ud, opts, platform::systemClock()};
    launched.rebuildAuthorizedPaths();
    // The stored folders that are gone or relative get no grant, while the "unsaved" folder gets
    // one without being listed anywhere.
    EXPECT_EQ(launched.authorizedDirs,
              (std::set<std::string>{Paths::key(w.path()), Paths::key(FS::supportDir() + "/unsaved"),
                                     Paths::key(other.path())}));
    // A recent file that no longer exists as a regular file is not granted
    // again; the file named by --open is, made or not.
    EXPECT_EQ(launched.authorizedPaths,
              (std::set<std::string>{Paths::key(other / "p.md"), Paths::key(w / "in.md"),
                                     Paths::key(w / "sub/new.md")}));
}

}  // namespace
