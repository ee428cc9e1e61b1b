// The main menu in the real program on a desktop of its own: real key
// presses of every modifier class reach the page as menu commands, the tab
// and window shortcuts make and bring back tabs and windows, the menu opens
// with F10 and is walked from the keyboard, and the application's actions,
// as other processes see them over the session bus, are enabled and checked
// from the program's state. The program runs with the shell test page
// (tests/pages/shell), which logs what it is asked as "JS:" lines.
#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>
#include <vector>

namespace {

using testsupport::DesktopSession;
using testsupport::ProgramRun;

constexpr double kStart = 120;  // a deadline for a stuck run, not a speed goal
constexpr double kStep = 30;

std::string program() { return testsupport::builtProgram("tests/noravi-test-shell"); }

struct Action {
    bool enabled = false;
    std::string state;  // the state's text as GVariant prints it, "" for none
};

class MenuProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(testsupport::writeFile(doc, "alpha\n"));
    }

    std::vector<std::string> env() {
        return desktop.environment(base / "home", {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + base / "support"});
    }

    std::unique_ptr<ProgramRun> launch() {
        return testsupport::startUntilReady({program(), "--folder", base / "w", doc}, env(), base.path(),
                                            "JS: ready " + doc, kStart);
    }

    void key(const std::string& k) {
        EXPECT_EQ(testsupport::runIn({"xdotool", "key", "--clearmodifiers", k}, env(), kStep), 0) << k;
    }

    std::vector<std::string> gdbus(const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"gdbus",         "call", "--session", "--dest", "page.noravi.Noravi",
                                         "--object-path", "/page/noravi/Noravi", "--method",
                                         "org.gtk.Actions." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramRun call(argv, env());
        EXPECT_EQ(call.wait(kStep), 0) << method;
        std::vector<std::string> out;
        for (const auto& l : call.lines())
            out.push_back(l.text);
        return out;
    }

    void activate(const std::string& action, const std::string& parameter = "") {
        gdbus("Activate", {action, parameter.empty() ? "[]" : "[<" + parameter + ">]", "{}"});
    }

    // Every exported action with its enabled flag and state.
    std::map<std::string, Action> describe() {
        std::string text;
        for (const auto& l : gdbus("DescribeAll", {}))
            text += l;
        std::map<std::string, Action> out;
        const std::regex entry(R"('([\w.-]+)': \((true|false), (?:signature )?'[^']*', (?:@av )?\[([^\]]*)\]\))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
            out[(*it)[1]] = Action{(*it)[2] == "true", (*it)[3]};
        return out;
    }

    // Waits until the action's description satisfies `ok`.
    bool waitForAction(const std::string& name, const std::function<bool(const Action&)>& ok) {
        for (int i = 0; i < 100; ++i) {
            auto all = describe();
            if (auto it = all.find(name); it != all.end() && ok(it->second))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        EXPECT_TRUE(run.wait(kStart));
    }

    int visibleWindows(ProgramRun& run) {
        ProgramRun search({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid())}, env());
        search.wait(kStep);
        return int(search.lines().size());
    }

    // Window mapping and the window manager's view of it trail the page's
    // "ready" under load, so the count is awaited rather than read once.
    bool waitForVisibleWindows(ProgramRun& run, int n) {
        for (int i = 0; i < 50; ++i) {
            if (visibleWindows(run) == n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    testsupport::TempDir base;
    std::string doc = base / "w/a.md";
    DesktopSession desktop{true};
};

TEST_F(MenuProgram, ShortcutsOfEveryModifierClassReachThePage) {
    auto run = launch();
    ASSERT_TRUE(run);
    struct Case {
        const char* keys;
        const char* command;
    } cases[] = {
        {"ctrl+b", "bold"},                 // Control
        {"ctrl+shift+x", "strike"},         // Control+Shift
        {"ctrl+alt+t", "table"},            // Control+Alt
        {"ctrl+alt+shift+i", "image"},      // Control+Alt+Shift
        {"ctrl+shift+o", "quickopen"},      // a hidden item's key
        {"ctrl+alt+shift+f", "focus"},      // a key the welcome document names
        // Chords whose Shift changes the key: ` gives ~, ] gives }, [ gives {.
        {"ctrl+shift+grave", "code"},
        {"ctrl+alt+shift+bracketright", "nextThought"},
        {"ctrl+alt+shift+bracketleft", "prevThought"},
    };
    for (const auto& c : cases) {
        const size_t from = run->lines().size();
        key(c.keys);
        EXPECT_TRUE(run->waitFor(std::string("JS: menu ") + c.command, kStep, from)) << c.keys;
    }
    quit(*run);
}

TEST_F(MenuProgram, TabsWindowsAndTheClosedFileFromTheKeyboard) {
    auto run = launch();
    ASSERT_TRUE(run);
    ASSERT_TRUE(waitForAction("reopenClosed", [](const Action& a) { return !a.enabled; }));

    // A new tab beside the document: a blank page in the same window.
    key("ctrl+t");
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStep));
    EXPECT_TRUE(waitForVisibleWindows(*run, 1));
    EXPECT_TRUE(waitForAction("nextTab", [](const Action& a) { return a.enabled; }));

    // Back to the document's tab, closed; its file comes back into the blank
    // page in front.
    key("ctrl+shift+Tab");
    const size_t beforeClose = run->lines().size();
    key("ctrl+w");
    ASSERT_TRUE(run->waitFor("JS: flush " + doc + " true", kStep, beforeClose));
    ASSERT_TRUE(waitForAction("reopenClosed", [](const Action& a) { return a.enabled; }));
    const size_t beforeReopen = run->lines().size();
    key("ctrl+shift+t");
    EXPECT_TRUE(run->waitFor("JS: openPath " + doc, kStep, beforeReopen));
    EXPECT_TRUE(waitForAction("reopenClosed", [](const Action& a) { return !a.enabled; }));

    // A second window.
    const size_t beforeWindow = run->lines().size();
    key("ctrl+shift+n");
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStep, beforeWindow));
    EXPECT_TRUE(waitForVisibleWindows(*run, 2));
    EXPECT_TRUE(waitForAction("mergeAllWindows", [](const Action& a) { return a.enabled; }));
    quit(*run);
}

TEST_F(MenuProgram, F10OpensTheMenuAndTheKeyboardWalksIt) {
    auto run = launch();
    ASSERT_TRUE(run);
    const size_t from = run->lines().size();
    key("F10");
    // The menu is a window of its own.
    ASSERT_TRUE(waitForVisibleWindows(*run, 2)) << "F10 showed no menu";
    // The first item is the File menu; below its title comes New Draft.
    for (const char* k : {"Return", "Down", "Return"}) {
        key(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(run->waitFor("JS: menu new", kStep, from));
    quit(*run);
}

TEST_F(MenuProgram, ActionsOverTheBusFollowThePageAndTheLook) {
    auto run = launch();
    ASSERT_TRUE(run);
    // The actions that follow the page are enabled once its first report is
    // in, which may come after the window shows.
    const std::vector<std::string> pageActions = {"m", "m-any", "edit", "newTab", "newWindow", "cycleTheme",
                                                  "ui-read", "setTheme", "showSettings", "exportPDF", "exportImage"};
    std::map<std::string, Action> all;
    for (int i = 0; i < 100; ++i) {
        all = describe();
        if (std::all_of(pageActions.begin(), pageActions.end(), [&](const auto& n) { return all[n].enabled; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& name : pageActions)
        EXPECT_TRUE(all[name].enabled) << name;
    // Nothing closed yet.
    EXPECT_FALSE(all["reopenClosed"].enabled);
    EXPECT_EQ(all["setTheme"].state, "<'system'>");

    // The generic page command.
    activate("m", "'bold'");
    EXPECT_TRUE(run->waitFor("JS: menu bold", kStep));

    // A check mark follows the page's report, not the click.
    activate("ui-read");
    EXPECT_TRUE(run->waitFor("JS: menu read", kStep));
    EXPECT_TRUE(waitForAction("ui-read", [](const Action& a) { return a.state == "<true>"; }));
    activate("ui-read");
    EXPECT_TRUE(waitForAction("ui-read", [](const Action& a) { return a.state == "<false>"; }));

    // Theme: a choice, then the cycle from it; each reaches the page.
    activate("setTheme", "'dark'");
    EXPECT_TRUE(run->waitFor("JS: setLook dark", kStep));
    EXPECT_TRUE(waitForAction("setTheme", [](const Action& a) { return a.state == "<'dark'>"; }));
    activate("cycleTheme");
    EXPECT_TRUE(waitForAction("setTheme", [](const Action& a) { return a.state == "<'system'>"; }));
    activate("cycleWidth");
    EXPECT_TRUE(waitForAction("setWidth", [](const Action& a) { return a.state == "<'wide'>"; }));
    quit(*run);
}

TEST_F(MenuProgram, SettingsFromTheKeyboardReachEveryPage) {
    auto run = launch();
    ASSERT_TRUE(run);
    const std::string first = testsupport::activeWindow(env());
    const size_t beforeWindow = run->lines().size();
    key("ctrl+shift+n");
    ASSERT_TRUE(run->waitFor("JS: ready - ", kStep, beforeWindow));
    // The keys go to the new window once it has the focus.
    ASSERT_TRUE(waitForVisibleWindows(*run, 2));
    std::string front;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        front = testsupport::activeWindow(env());
        return !front.empty() && front != first;
    }, kStep)) << "the new window never took the focus";

    auto settingsShown = [&](bool shown = true) {
        for (int i = 0; i < 50; ++i) {
            ProgramRun search({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"}, env());
            search.wait(kStep);
            if (search.lines().empty() != shown)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    key("ctrl+comma");
    ASSERT_TRUE(settingsShown());
    // The keyboard walks the form: the three swatches, then the font size
    // row and its slider.
    key("Tab");
    key("Tab");
    key("Tab");
    key("space");
    key("Tab");
    key("Tab");
    key("Right");
    // Both pages get the new theme and size (each page once per new look).
    ASSERT_TRUE(run->waitFor("JS: setLook dark 2 17", kStep));
    for (int i = 0; i < 50 && run->matching("JS: setLook dark 2 17").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run->matching("JS: setLook dark 2 17").size(), 2u);

    // Closed and opened again, it is the same form: the slider still has the
    // keyboard and shows the stored size, so one more step gives 18.
    key("alt+F4");
    ASSERT_TRUE(settingsShown(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::activeWindow(env()) == front; }, kStep))
        << "the window in front did not get the focus back";
    key("ctrl+comma");
    ASSERT_TRUE(settingsShown());
    key("Right");
    EXPECT_TRUE(run->waitFor("JS: setLook dark 2 18", kStep));
    quit(*run);
}

}  // namespace
