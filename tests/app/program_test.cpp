// The real program on a desktop of its own: first run, launch options, the
// session across two launches (also of tabs whose pages never loaded), one
// tab per document, files handed to the running program, quitting with
// flushed pages, flushing when the user leaves for another program, and the
// look exchange with a page. The program runs with
// the shell test page (tests/pages/shell) in place of the editor; it logs what
// it is asked as "JS:" lines.
#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <vector>
#include <map>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::DesktopSession;
using testsupport::ProgramRun;
using Seconds = std::chrono::duration<double>;
using nlohmann::json;

// Generous, so a slow sanitizer build still passes; the timing tests measure
// their own bounds.
constexpr double kStart = 120;  // a deadline for a stuck run, not a speed goal

std::string program() { return testsupport::builtProgram("tests/noravi-test-shell"); }

std::string golden(const std::string& name) {
    std::string out;
    const char* src = std::getenv("NORAVI_SOURCE_DIR");
    testsupport::readFile(std::string(src ? src : ".") + "/tests/app/golden/" + name, out);
    return out;
}

std::string slurp(const std::string& path) {
    std::string out;
    testsupport::readFile(path, out);
    return out;
}

nlohmann::json defaultsOf(const std::string& home) {
    auto j = nlohmann::json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
    return j.is_discarded() ? nlohmann::json::object() : j;
}

// Every file below dir (recursively) whose bytes equal `bytes`.
int copiesBelow(const std::string& dir, const std::string& bytes) {
    int n = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string p = dir + "/" + name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            n += copiesBelow(p, bytes);
        else if (S_ISREG(st.st_mode) && slurp(p) == bytes)
            ++n;
    }
    ::closedir(d);
    return n;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ::mkdir(home.c_str(), 0700);
    }

    std::vector<std::string> env(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> all = {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support"};
        all.insert(all.end(), extra.begin(), extra.end());
        return desktop.environment(home, all);
    }

    // The run is kept to the end of the test, so a failed test shows what
    // the program printed.
    std::shared_ptr<ProgramRun> launch(std::vector<std::string> args, const std::vector<std::string>& extra = {},
                                       const std::string& cwd = {}) {
        args.insert(args.begin(), program());
        runs.push_back(std::make_shared<ProgramRun>(args, env(extra), cwd.empty() ? base.path() : cwd));
        return runs.back();
    }

    void TearDown() override {
        if (!HasFailure())
            return;
        for (const auto& run : runs) {
            const auto lines = run->lines();
            for (const auto& line : lines)
                std::cerr << "noravi[" << run->pid() << "] +"
                          << std::chrono::duration_cast<std::chrono::milliseconds>(line.at - lines.front().at).count()
                          << " ms: " << line.text << "\n";
        }
    }

    // Writes the documents (path, text) and starts the program on the
    // folder w with them open; answers the run once every one of their pages
    // is ready, else nothing (and the test has failed).
    std::shared_ptr<ProgramRun> launchReady(const std::vector<std::pair<std::string, std::string>>& docs) {
        std::vector<std::string> args = {"--folder", base / "w"};
        for (const auto& [path, text] : docs) {
            if (!testsupport::writeFile(path, text)) {
                ADD_FAILURE() << "cannot write " << path;
                return nullptr;
            }
            args.push_back(path);
        }
        auto run = launch(args);
        for (const auto& doc : docs)
            if (!run->waitFor("JS: ready " + doc.first, kStart)) {
                ADD_FAILURE() << "no ready page for " << doc.first;
                return nullptr;
            }
        return run;
    }

    // Seconds from `since` until the program lets go of its name on the
    // session bus, which it does as soon as it stops, long before the
    // process has wound down (slow on a loaded machine).
    double secondsUntilItLeavesTheBus(ProgramRun::Clock::time_point since) {
        const auto until = since + Seconds(kStart);
        while (ProgramRun::Clock::now() < until &&
               testsupport::runIn({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                                   "/page/noravi/Noravi", "--method", "org.freedesktop.DBus.Peer.Ping"},
                                  env(), 10) == 0)
            ::usleep(20 * 1000);
        return Seconds(ProgramRun::Clock::now() - since).count();
    }

    // What xdotool prints, one line per entry.
    std::vector<std::string> xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramRun run(argv, env());
        run.wait(kStart);
        std::vector<std::string> out;
        for (const auto& l : run.lines())
            out.push_back(l.text);
        return out;
    }
    std::string activeWindow() { return testsupport::activeWindow(env()); }
    // A question on the session bus, which the program answers from its
    // main loop once the events that came before it are handled.
    void roundTrip() {
        EXPECT_EQ(testsupport::runIn({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                                      "/page/noravi/Noravi", "--method", "org.gtk.Actions.List"},
                                     env(), 30),
                  0);
    }
    // Whether the window manager shows `window` in full screen.
    bool fullScreen(const std::string& window) {
        ProgramRun state({"xprop", "-id", window, "_NET_WM_STATE"}, env());
        return state.wait(30) == 0 && !state.matching("_NET_WM_STATE_FULLSCREEN").empty();
    }
    std::vector<std::string> windowsOf(ProgramRun& run) {
        return xdotool({"search", "--onlyvisible", "--pid", std::to_string(run.pid()), "."});
    }
    // The program's one window once it is the active one, else "".
    std::string onlyWindowActive(ProgramRun& run) {
        std::string only;
        testsupport::waitUntil([&] {
            auto all = windowsOf(run);
            only = all.size() == 1 ? all.front() : std::string();
            return !only.empty() && activeWindow() == only;
        }, kStart);
        return activeWindow() == only ? only : std::string();
    }
    std::vector<std::string> windowsNamed(const std::string& name) {
        return xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
    }
    // A window's frame on the screen: x, y, width, height.
    std::array<int, 4> geometry(const std::string& window) {
        std::map<std::string, int> v;
        for (const auto& line : xdotool({"getwindowgeometry", "--shell", window}))
            if (auto eq = line.find('='); eq != std::string::npos)
                v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
    }

    // A second launch on the same bus: it hands its files over and ends.
    void handOver(const std::vector<std::string>& files) {
        auto second = launch(files);
        auto st = second->wait(kStart);
        ASSERT_TRUE(st) << "the second launch did not end";
        EXPECT_EQ(*st, 0);
    }

    testsupport::TempDir base;
    std::string home = base / "home";
    DesktopSession desktop{true};
    std::vector<std::shared_ptr<ProgramRun>> runs;
};

TEST_F(Program, FirstRunWritesTheWelcomeDocumentAndOpensIt) {
    for (const std::string lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        const std::string h = base / ("home-" + lang);
        ::mkdir(h.c_str(), 0700);
        home = h;
        auto run = launch({}, {"OQ_LANG=" + lang});
        const std::string folder = h + "/Documents/noravi";
        const std::string name = lang == "zh" ? "欢迎使用 noravi.md" : "Welcome to noravi.md";
        ASSERT_TRUE(run->waitFor("JS: ready " + folder + "/" + name, kStart)) << "no ready page";
        EXPECT_EQ(slurp(folder + "/" + name), golden("welcome-" + lang + ".md"));
        auto frames = run->matching("FRAME ");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].rfind("FRAME first run: Focus on, default window size, look {", 0), 0u) << frames[0];
        EXPECT_EQ(frames[1], "FRAME launch: default (saved missing) {{160, 60}, {1120, 780}}");
        EXPECT_EQ(run->matching("firstRun=true").size(), 1u);
        run->signal(SIGTERM);
        ASSERT_TRUE(run->wait(kStart));
        // "look" is stored at once on a first run, so the next launch is not one.
        EXPECT_TRUE(defaultsOf(h).contains("look"));
    }
}

TEST_F(Program, LaunchOptions) {
    ASSERT_TRUE(testsupport::writeFile(base / "notes/sub/x.md", "x"));
    {
        // Relative "--folder" against the working directory, relative "--open"
        // below the writing folder.
        auto run = launch({"--folder", "notes", "--open", "sub/x.md"});
        ASSERT_TRUE(run->waitFor("JS: ready " + base / "notes/sub/x.md", kStart));
        EXPECT_EQ(run->matching("folder=" + base / "notes").size(), 1u);
        run->signal(SIGTERM);
        ASSERT_TRUE(run->wait(kStart));
    }
}

TEST_F(Program, SessionComesBackAcrossTwoLaunches) {
    const std::string w = base / "w";
    const std::string a = w + "/a@12,40.5.md", b = w + "/b@3,7.md", c = w + "/c@5,1.md", d = w + "/sub/d@2,9.md";
    for (const auto& f : {a, b, c, d})
        ASSERT_TRUE(testsupport::writeFile(f, "text of " + f));
    {
        auto run = launch({"--folder", w, a});
        ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
        // Handed over while a window shows a document: a new tab beside it.
        handOver({b});
        ASSERT_TRUE(run->waitFor("JS: ready " + b, kStart));
        handOver({c});
        ASSERT_TRUE(run->waitFor("JS: ready " + c, kStart));
        EXPECT_TRUE(run->waitFor("JS: setTabbed true 0", kStart));
        // A folder opens a window of its own, with no document ...
        handOver({w + "/sub"});
        ASSERT_TRUE(run->waitFor("folder=" + w + "/sub", kStart));
        // ... and a file handed over now goes into that empty ready window.
        handOver({d});
        ASSERT_TRUE(run->waitFor("JS: openPath " + d + " []", kStart));
        EXPECT_TRUE(run->matching("JS: ready " + d).empty());
        run->signal(SIGTERM);
        ASSERT_TRUE(run->wait(kStart));
    }
    auto session = defaultsOf(home)["session"];
    ASSERT_EQ(session.size(), 2u) << session.dump();
    ASSERT_EQ(session[0]["tabs"].size(), 3u);
    EXPECT_EQ(session[0]["tabs"][0]["path"], a);
    EXPECT_EQ(session[0]["tabs"][1]["path"], b);
    EXPECT_EQ(session[0]["tabs"][2]["path"], c);
    EXPECT_EQ(session[0]["selected"], 2);
    EXPECT_TRUE(session[0]["tabs"][0]["sel"].is_number_integer());
    EXPECT_EQ(session[0]["tabs"][0]["sel"], 12);
    EXPECT_TRUE(session[0]["tabs"][0]["scroll"].is_number_float());
    EXPECT_EQ(session[0]["tabs"][0]["scroll"], 40.5);
    EXPECT_EQ(session[1]["tabs"].size(), 1u);
    EXPECT_EQ(session[1]["tabs"][0]["path"], d);
    EXPECT_EQ(session[1]["tabs"][0]["folder"], w + "/sub");

    // b is deleted in between; the new launch restores the rest, in order.
    ASSERT_EQ(::unlink(b.c_str()), 0);
    {
        auto run = launch({"--folder", w});
        ASSERT_TRUE(run->waitFor("JS: ready " + a + " sel=12 scroll=40.5", kStart));
        ASSERT_TRUE(run->waitFor("JS: ready " + c + " sel=5 scroll=1", kStart));
        ASSERT_TRUE(run->waitFor("JS: ready " + d + " sel=2 scroll=9", kStart));
        EXPECT_TRUE(run->matching("launch: default (saved missing)").empty());
        EXPECT_EQ(run->matching("FRAME launch: ").size(), 2u);
        EXPECT_TRUE(run->matching("JS: ready " + b).empty());
        run->signal(SIGTERM);
        ASSERT_TRUE(run->wait(kStart));
    }
    session = defaultsOf(home)["session"];
    ASSERT_EQ(session.size(), 2u) << session.dump();
    ASSERT_EQ(session[0]["tabs"].size(), 2u);
    EXPECT_EQ(session[0]["tabs"][0]["path"], a);
    EXPECT_EQ(session[0]["tabs"][1]["path"], c);
    EXPECT_EQ(session[0]["selected"], 1);
}

TEST_F(Program, TabsWhosePagesHaveNotLoadedStayInTheSession) {
    const std::string w = base / "w";
    const std::string a = w + "/a.md", held1 = w + "/held1.md", held2 = w + "/held2.md";
    for (const auto& f : {a, held1, held2})
        ASSERT_TRUE(testsupport::writeFile(f, "text"));
    json session = json::array({{{"selected", 0},
                                 {"tabs",
                                  {{{"path", a}, {"folder", w}, {"sel", 1}, {"scroll", 2.0}},
                                   {{"path", held1}, {"folder", w}, {"sel", 3}, {"scroll", 4.5}},
                                   {{"path", held2}, {"folder", w}, {"sel", 5}, {"scroll", 6.5}}}}}});
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json", json({{"session", session}}).dump()));
    auto run = launch({"--folder", w});
    ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
    ASSERT_TRUE(run->waitFor("JS: held " + held1, kStart));
    ASSERT_TRUE(run->waitFor("JS: held " + held2, kStart));
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
    const json stored = defaultsOf(home)["session"];
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    EXPECT_EQ(stored[0]["tabs"], session[0]["tabs"]);
    EXPECT_EQ(stored[0]["selected"], 0);
}

// One document never gets two pages that overwrite each other, also while
// the first is still loading. Handing over b afterwards and waiting for its
// page gives a second page for a, had one been made, the time to show up.
TEST_F(Program, OneDocumentGetsOneTab) {
    const std::string w = base / "w", a = w + "/a.md", b = w + "/b.md";
    ASSERT_TRUE(testsupport::writeFile(a, "alpha"));
    ASSERT_TRUE(testsupport::writeFile(b, "beta"));
    struct Case {
        const char* name;
        json session;
        std::vector<std::string> args;
    };
    const json tabA = {{"path", a}, {"folder", w}, {"sel", 0}};
    const json stored = json::array({{{"selected", 0}, {"tabs", {tabA}}}});
    const json twice = json::array({{{"selected", 1}, {"tabs", {tabA, tabA}}}, {{"selected", 0}, {"tabs", {tabA}}}});
    const Case cases[] = {
        {"named twice", nullptr, {"--folder", w, a, a}},
        {"in the session and named", stored, {"--folder", w, a}},
        {"in the session twice", twice, {"--folder", w}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home = base / ("home" + std::to_string(n++));
        ::mkdir(home.c_str(), 0700);
        if (!c.session.is_null()) {
            ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                               json({{"session", c.session}}).dump()));
        }
        auto run = launch(c.args);
        ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
        handOver({b});
        ASSERT_TRUE(run->waitFor("JS: ready " + b, kStart));
        run->signal(SIGTERM);
        ASSERT_TRUE(run->wait(kStart));
        EXPECT_EQ(run->matching("JS: ready " + a).size(), 1u);
        json paths = json::array();
        const json session = defaultsOf(home)["session"];
        for (const auto& group : session)
            for (const auto& t : group["tabs"])
                paths.push_back(t["path"]);
        EXPECT_EQ(paths, json::array({a, b}));
    }
}

// Asking for help, mistyping an option or leaving one without its value
// prints the usage and starts nothing: no window, no settings, no writing
// folder, so the next start is still the first run.
TEST_F(Program, HelpAndUnknownOptionsStartNothing) {
    ASSERT_TRUE(testsupport::writeFile(base / "notes/x.md", "x"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string named;  // the option the message names
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--bogus"}, 2, "--bogus"},
        {{"--folder"}, 2, "--folder"},
        {{"--open"}, 2, "--open"},
        {{"--folder", "notes", "--open"}, 2, "--open"},
        {{"--open", "x.md", "--folder"}, 2, "--folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string out = base / "out.txt";
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" > '" + out + "' 2>&1", program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramRun run(argv, env(), base.path());
        const auto st = run.wait(kStart);
        ASSERT_TRUE(st) << "the program started";
        EXPECT_EQ(*st, c.status);
        const std::string text = slurp(out);
        EXPECT_NE(text.find("Usage: noravi [--folder DIR] [--open FILE]"), std::string::npos) << text;
        // The usage names every option: the mistake is said on the first line.
        const std::string first = text.substr(0, text.find('\n'));
        if (!c.named.empty())
            EXPECT_NE(first.find(c.named), std::string::npos) << text;
    }
    EXPECT_NE(::access((base / "notes/Welcome to noravi.md").c_str(), F_OK), 0);
    EXPECT_NE(::access((home + "/.config/noravi/defaults.json").c_str(), F_OK), 0);
    EXPECT_NE(::access((home + "/Documents/noravi").c_str(), F_OK), 0);
}

// "--open" given to a second launch reaches the running program like a
// named file; a relative one lies below the running program's writing folder.
TEST_F(Program, OpenOptionIsHandedToTheRunningProgram) {
    const std::string w = base / "w", a = w + "/a.md", b = w + "/sub/b.md", c = base / "elsewhere/c.md";
    for (const auto& f : {a, b, c})
        ASSERT_TRUE(testsupport::writeFile(f, "text"));
    auto run = launch({"--folder", w, a});
    ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
    handOver({"--open", "sub/b.md"});
    EXPECT_TRUE(run->waitFor("JS: ready " + b, kStart));
    handOver({"--open", c});
    EXPECT_TRUE(run->waitFor("JS: ready " + c, kStart));
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

// A document or folder handed over while another window is active brings
// the window that shows it to the front.
TEST_F(Program, HandingOverBringsTheWindowShowingItForward) {
    const std::string w = base / "w", a = w + "/a.md", b = w + "/b.md", sub = w + "/sub";
    ASSERT_TRUE(testsupport::writeFile(a, "alpha"));
    ASSERT_TRUE(testsupport::writeFile(b, "beta"));
    ASSERT_TRUE(testsupport::writeFile(sub + "/c.md", "gamma"));
    auto run = launch({"--folder", w, a, b});
    ASSERT_TRUE(run->waitFor("JS: ready " + b, kStart));
    const std::string first = onlyWindowActive(*run);
    ASSERT_FALSE(first.empty()) << "the first window never became active";
    // A folder no window shows opens a window of its own, which is active.
    handOver({sub});
    ASSERT_TRUE(run->waitFor("folder=" + sub, kStart));
    std::string second;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto& id : windowsOf(*run))
            if (id != first)
                second = id;
        return !second.empty() && activeWindow() == second;
    }, kStart)) << "the folder's window never became active";

    struct Step {
        std::string handed;
        std::string comesForward;
    } steps[] = {{a, first}, {sub, second}, {b, first}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.handed);
        handOver({step.handed});
        EXPECT_TRUE(testsupport::waitUntil([&] { return activeWindow() == step.comesForward; }, kStart))
            << "active: " << activeWindow();
    }
    EXPECT_EQ(run->matching("JS: ready " + a).size(), 1u);
    EXPECT_EQ(windowsOf(*run).size(), 2u);
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

// Settings of an earlier run: no welcome document lands in the folder.
void notFirstRun(const std::string& home) {
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json", R"({"prefs": {}})"));
}

// A writing folder deleted while it lists nothing still tells the window.
TEST_F(Program, AnEmptyFolderThatVanishesIsReported) {
    const std::string w = base / "w";
    notFirstRun(home);
    ASSERT_EQ(::mkdir(w.c_str(), 0755), 0);
    auto run = launch({"--folder", w});
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStart));
    ASSERT_EQ(::rmdir(w.c_str()), 0);
    EXPECT_TRUE(run->waitFor("JS: list " + w + " missing=true", kStart));
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

// "Use Default Folder" on a vanished writing folder leads to the default
// writing folder, made afresh, and the vanished one is not remembered.
TEST_F(Program, UseDefaultFolderLeavesAVanishedFolder) {
    const std::string w = base / "w", fallback = home + "/Documents/noravi";
    notFirstRun(home);
    ASSERT_TRUE(testsupport::writeFile(w + "/notes.txt", "x"));
    auto run = launch({"--folder", w});
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStart));
    std::filesystem::remove_all(w);
    EXPECT_EQ(testsupport::runIn({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                                  "/page/noravi/Noravi", "--method", "org.gtk.Actions.Activate", "m",
                                  "[<'useDefaultFolder'>]", "{}"},
                                 env(), kStart),
              0);
    EXPECT_TRUE(run->waitFor("JS: list " + fallback + " missing=false", kStart));
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
    EXPECT_EQ(defaultsOf(home)["recents"], json::array({fallback}));
}

// The settings open over the document window, in the middle of it, and
// Escape closes them, giving the keys back to the document window.
TEST_F(Program, SettingsOpenOverTheDocumentWindowAndEscapeClosesThem) {
    const std::string a = base / "w/a.md";
    ASSERT_TRUE(testsupport::writeFile(a, "alpha"));
    auto run = launch({"--folder", base / "w", a});
    ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
    const std::string doc = onlyWindowActive(*run);
    ASSERT_FALSE(doc.empty()) << "the document window never became active";
    // Off the middle of the screen, so that a window merely centred on the
    // screen does not pass.
    xdotool({"windowmove", "--sync", doc, "20", "40"});
    std::array<int, 4> d{};
    ASSERT_TRUE(testsupport::waitUntil([&] {
        d = geometry(doc);
        return d[2] > 0 && d[0] < 100;
    }, kStart));

    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "--clearmodifiers", "ctrl+comma"}, env()), 0);
    std::string settings;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        auto all = windowsNamed("Settings");
        settings = all.size() == 1 ? all.front() : std::string();
        return !settings.empty() && activeWindow() == settings;
    }, kStart)) << "the settings never became active";
    std::array<int, 4> s{};
    ASSERT_TRUE(testsupport::waitUntil([&] {
        s = geometry(settings);
        return s[2] > 0;
    }, kStart));
    EXPECT_NEAR(s[0] + s[2] / 2, d[0] + d[2] / 2, 30) << "settings at x " << s[0] << ", document at x " << d[0];
    // Taller than the document window, they still fit on the 900-pixel screen.
    EXPECT_GE(s[1], 0);
    EXPECT_LE(s[1] + s[3], 900);

    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "Escape"}, env()), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return windowsNamed("Settings").empty() && activeWindow() == doc; },
                                       kStart))
        << "the settings stayed after Escape";
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

// Undo in a snippet field of the settings takes back what was typed: the
// text the field was loaded with stays, and so does the stored expansion.
TEST_F(Program, UndoInASnippetFieldOfTheSettingsKeepsItsLoadedText) {
    const std::string a = base / "w/a.md", snippets = home + "/support/snippets.json";
    ASSERT_TRUE(testsupport::writeFile(a, "alpha"));
    ASSERT_TRUE(testsupport::writeFile(snippets, R"([{"abbr": ";sig", "text": "Best regards"}])"));
    auto run = launch({"--folder", base / "w", a});
    ASSERT_TRUE(run->waitFor("JS: ready " + a, kStart));
    ASSERT_FALSE(onlyWindowActive(*run).empty()) << "the document window never became active";
    auto stored = [&] {
        const json j = json::parse(slurp(snippets), nullptr, false);
        return j.is_array() && j.size() == 1 && j[0].contains("text") ? j[0]["text"].get<std::string>()
                                                                         : std::string("(none)");
    };
    auto keys = [&](const std::vector<std::string>& k) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "80"};
        argv.insert(argv.end(), k.begin(), k.end());
        return testsupport::runIn(argv, env());
    };

    EXPECT_EQ(keys({"ctrl+comma"}), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        auto all = windowsNamed("Settings");
        return all.size() == 1 && activeWindow() == all.front();
    }, kStart)) << "the settings never became active";
    // Backwards from the start of the form: the window's own control, Add
    // Snippet, the row's Remove button, then its expansion field, whose text
    // the focus selects.
    EXPECT_EQ(keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "End", "exclam"}), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return stored() == "Best regards!"; }, kStart)) << stored();
    EXPECT_EQ(keys({"ctrl+z"}), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return stored() == "Best regards"; }, kStart)) << stored();
    // Nothing is left to undo: the next keys land on the loaded text.
    EXPECT_EQ(keys({"ctrl+z", "question"}), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return stored() == "Best regards?"; }, kStart)) << stored();
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, MissingHandedFilesStillLeaveAWindow) {
    ASSERT_TRUE(testsupport::writeFile(base / "w/x.md", "x"));
    auto run = launch({"--folder", base / "w", base / "nowhere.md"});
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStart));
    EXPECT_EQ(run->matching("FRAME launch: default (saved missing)").size(), 1u);
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, QuitFlushesAndSnapshotsEveryReadyPage) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    auto run = launchReady({{a, "alpha"}, {b, "beta"}});
    ASSERT_TRUE(run);
    const auto asked = ProgramRun::Clock::now();
    run->signal(SIGTERM);
    const double took = secondsUntilItLeavesTheBus(asked);
    ASSERT_TRUE(run->wait(kStart));
    // Pages that answered are not waited for up to the 5 s limit. The bound
    // is that limit itself, not a speed goal; it is taken when the program
    // stops, as winding the process down has taken 4.5 s on a loaded machine.
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(run->matching("JS: flush " + a + " true").size(), 1u);
    EXPECT_EQ(run->matching("JS: flush " + b + " true").size(), 1u);
    EXPECT_EQ(copiesBelow(home + "/support/history", "alpha"), 1);
    EXPECT_EQ(copiesBelow(home + "/support/history", "beta"), 1);
}

TEST_F(Program, APageThatNeverAnswersHoldsTheQuitOnceAndSaysWhichDocument) {
    const std::string a = base / "w/a.md", hang = base / "w/hang.md";
    auto run = launchReady({{a, "alpha"}, {hang, "hung"}});
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->waitFor("JS: setTabbed true", kStart));
    // Quit from the keyboard, then once more by signal while the first waits.
    const auto asked = ProgramRun::Clock::now();
    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "ctrl+q"}, env()), 0);
    ASSERT_TRUE(run->waitFor("JS: flush " + hang + " true", kStart));
    run->signal(SIGTERM);
    // At the limit the program stays, and the window names the document
    // whose text may not be on disk.
    auto said = run->waitFor("NOTICE “hang.md” did not save in time", kStart);
    ASSERT_TRUE(said);
    const double took = Seconds(said->at - asked).count();
    // The limit was waited for once: the second quit did not start it again
    // (that would take 10 s).
    EXPECT_GE(took, 5.0);
    EXPECT_LT(took, 9.9);
    EXPECT_FALSE(run->wait(0.5)) << "the program quit with a page that did not answer";
    EXPECT_EQ(run->matching("JS: flush " + a + " true").size(), 1u);
    EXPECT_EQ(run->matching("JS: flush " + hang + " true").size(), 1u);
    EXPECT_TRUE(run->matching("NOTICE “a.md”").empty());
    // The page that answered was snapshotted; the hung one was not waited for.
    EXPECT_EQ(copiesBelow(home + "/support/history", "alpha"), 1);

    // Asked again, it quits at the limit.
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
    EXPECT_EQ(run->matching("JS: flush " + hang + " true").size(), 2u);
}

TEST_F(Program, LeavingForAnotherProgramFlushesEveryReadyPageOnce) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    auto run = launchReady({{a, "alpha"}, {b, "beta"}});
    ASSERT_TRUE(run);
    const std::string pid = std::to_string(run->pid());
    ASSERT_EQ(testsupport::runIn({"xdotool", "search", "--sync", "--onlyvisible", "--pid", pid, ".",
                                  "windowactivate", "--sync"},
                                 env(), 30),
              0);
    const size_t from = run->lines().size();
    // Another program's window takes the focus.
    ProgramRun other({"xmessage", "another program"}, env());
    ASSERT_EQ(testsupport::runIn({"xdotool", "search", "--sync", "--onlyvisible", "--classname", "xmessage",
                                  "windowactivate", "--sync"},
                                 env(), 30),
              0);
    ASSERT_TRUE(run->waitFor("JS: flush " + a + " false", kStart, from));
    ASSERT_TRUE(run->waitFor("JS: flush " + b + " false", kStart, from));
    // A second flush would follow within a moment, once the program has
    // handled what the focus change brought.
    ::usleep(1000 * 1000);
    roundTrip();
    auto since = [&](const std::string& text) {
        int n = 0;
        auto all = run->lines();
        for (size_t i = from; i < all.size(); ++i)
            n += all[i].text.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(since("JS: flush " + a + " false"), 1);
    EXPECT_EQ(since("JS: flush " + b + " false"), 1);
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, ClosingTheLastWindowMinimisesIt) {
    ASSERT_TRUE(testsupport::writeFile(base / "w/x.md", "x"));
    auto run = launch({"--folder", base / "w"});
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStart));
    const std::string pid = std::to_string(run->pid());
    auto shown = [&] {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--pid", pid}, env()) == 0;
    };
    ASSERT_TRUE(shown());
    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "ctrl+w"}, env()), 0);
    ASSERT_TRUE(run->waitFor("JS: flush - true", kStart));
    // The window manager minimised the window, which flushes its page again.
    ASSERT_TRUE(run->waitFor("JS: flush - false", kStart));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(run->wait(1.0)) << "the program ended with its last window";
    // Launched again without files, it brings that window back.
    const size_t before = run->lines().size();
    handOver({});
    EXPECT_TRUE(testsupport::waitUntil(shown, kStart));
    EXPECT_FALSE(run->waitFor("JS: ready", 1.0, before));
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, ClosingTheOnlyWindowBeforeItsPageIsReadyMinimisesIt) {
    const std::string late = base / "w/late.md";
    ASSERT_TRUE(testsupport::writeFile(late, "wait"));
    auto run = launch({"--folder", base / "w", late});
    ASSERT_TRUE(run->waitFor("JS: late " + late, kStart));
    const std::string pid = std::to_string(run->pid());
    auto shown = [&] {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--pid", pid}, env()) == 0;
    };
    ASSERT_TRUE(testsupport::waitUntil(shown, kStart));
    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "ctrl+w"}, env()), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !shown(); }, kStart));
    // Launched again, it brings that window back, with the page that was
    // loading in it; once that page is ready, it works.
    handOver({});
    EXPECT_TRUE(testsupport::waitUntil(shown, kStart));
    ASSERT_TRUE(testsupport::writeFile(late, "ready"));
    ASSERT_TRUE(run->waitFor("JS: ready " + late, kStart));
    EXPECT_EQ(run->matching("JS: late ").size(), 1u) << "a second page was loaded";
    EXPECT_TRUE(run->matching("JS: ready - ").empty()) << "a blank window was opened";
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, FullScreenKeepsTheWindowedFrame) {
    ASSERT_TRUE(testsupport::writeFile(base / "w/x.md", "x"));
    auto run = launch({"--folder", base / "w"});
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStart));
    const std::string window = onlyWindowActive(*run);
    ASSERT_FALSE(window.empty()) << "the window never took the keyboard";
    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "F11"}, env()), 0);
    auto entered = run->waitFor("FRAME enter-full: ", kStart);
    ASSERT_TRUE(entered);
    // In full screen once the window manager says so and the program has
    // handled its word.
    EXPECT_TRUE(testsupport::waitUntil([&] { return fullScreen(window); }, kStart)) << "never in full screen";
    roundTrip();
    EXPECT_TRUE(run->matching("FRAME enter-full failed").empty()) << "the window manager refused full screen";
    EXPECT_EQ(testsupport::runIn({"xdotool", "key", "F11"}, env()), 0);
    auto left = run->waitFor("FRAME exit-full: ", kStart);
    ASSERT_TRUE(left);
    const std::string kept = entered->text.substr(entered->text.find('{'));
    EXPECT_EQ(left->text, "FRAME exit-full: saved " + kept);
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
}

TEST_F(Program, APageThatAnswersEveryLookDoesNotLoop) {
    const std::string looker = base / "w/looker.md";
    ASSERT_TRUE(testsupport::writeFile(looker, "x"));
    auto run = launch({"--folder", base / "w", looker});
    ASSERT_TRUE(run->waitFor("JS: setLook dark 2", kStart));
    // A loop would have sent the look again within a moment.
    ::usleep(1500 * 1000);
    roundTrip();
    EXPECT_EQ(run->matching("JS: setLook").size(), 1u);
    run->signal(SIGTERM);
    ASSERT_TRUE(run->wait(kStart));
    EXPECT_EQ(defaultsOf(home)["look"]["theme"], "dark");
}

}  // namespace
