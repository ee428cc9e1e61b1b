// The menu's recent lists in the real program with its editor page, reached
// as a menu item or another process reaches them (D-Bus action activation):
// Open Recent shows the document in a new tab, and Recent Folders makes the
// folder the writing folder of the window and of later runs, and drops a
// folder that has vanished.
#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

using testsupport::DesktopSession;
using testsupport::ProgramRun;
using nlohmann::json;

// A deadline for a stuck run on a slow sanitizer build, not a speed goal.
constexpr double kStart = 120;
constexpr double kSettle = 30;

std::string program() { return testsupport::builtProgram("app/noravi"); }

class RecentMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(testsupport::writeFile(w + "/a.md", "# A\n\nalpha\n"));
        ASSERT_TRUE(testsupport::writeFile(other + "/x.md", "# X\n\nex\n"));
        json defaults = {{"prefs", {{"benchmark", true}}},
                         {"folder", w},
                         {"recentFiles", json::array({other + "/x.md"})},
                         {"recents", json::array({base / "gone", other})}};
        ASSERT_TRUE(testsupport::writeFile(configFile(), defaults.dump()));
    }

    std::string configFile() const { return home + "/.config/noravi/defaults.json"; }
    json stored() const {
        std::string text;
        testsupport::readFile(configFile(), text);
        return json::parse(text, nullptr, false);
    }

    std::vector<std::string> env() {
        return desktop.environment(home, {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support"});
    }

    std::unique_ptr<ProgramRun> start() {
        auto run = std::make_unique<ProgramRun>(std::vector<std::string>{program(), w + "/a.md"}, env(),
                                                base.path());
        if (!run->waitFor("JS: bench load-to-editable", kStart)) {
            for (const auto& line : run->lines())
                std::cerr << "noravi: " << line.text << "\n";
            return nullptr;
        }
        return run;
    }

    void activate(const std::string& action, const std::string& path) {
        EXPECT_EQ(testsupport::runIn({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                                      "/page/noravi/Noravi", "--method", "org.gtk.Actions.Activate", action,
                                      "[<" + json(path).dump() + ">]", "{}"},
                                     env(), 30),
                  0)
            << action;
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait(kStart));
    }

    // The documents and folders of the first window's tabs as the session
    // stores them.
    json tabs() const {
        json ud = stored();
        json out = json::array();
        if (ud.is_object() && ud.contains("session") && ud["session"].is_array() && !ud["session"].empty())
            for (const auto& t : ud["session"][0].value("tabs", json::array()))
                out.push_back({t.value("path", json()), t.value("folder", json())});
        return out;
    }

    testsupport::TempDir base;
    std::string home = base / "home";
    std::string w = base / "w";
    std::string other = base / "o";
    DesktopSession desktop{true};
};

TEST_F(RecentMenu, OpenRecentShowsTheDocumentInANewTab) {
    auto run = start();
    ASSERT_TRUE(run) << "the page never became editable";
    const size_t before = run->lines().size();
    activate("openRecentFile", other + "/x.md");
    EXPECT_TRUE(run->waitFor("JS: bench load-to-editable", kSettle, before)) << "no second page came up";
    quit(*run);
    EXPECT_EQ(tabs(), json::array({json::array({w + "/a.md", w}), json::array({other + "/x.md", w})}));
}

TEST_F(RecentMenu, RecentFoldersSwitchTheWritingFolderAndForgetVanishedOnes) {
    auto run = start();
    ASSERT_TRUE(run) << "the page never became editable";
    activate("openRecent", base / "gone");
    activate("openRecent", other);
    quit(*run);
    json ud = stored();
    EXPECT_EQ(ud.value("folder", json()), other);
    EXPECT_TRUE(ud.value("folderMark", json()).is_string());
    EXPECT_EQ(ud.value("recents", json()), json::array({other}));
    EXPECT_EQ(tabs(), json::array({json::array({w + "/a.md", other})}));
}

}  // namespace
