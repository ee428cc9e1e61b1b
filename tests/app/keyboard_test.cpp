// Where the writer's keys go, in the real program with its real editor page,
// driven with real keys and clicks: the keyboard lands in the text on show
// after a click in the sidebar switches tabs, after Ctrl+Tab and after a
// heading of the Outline is clicked; and a command acts on every key typed
// before it, however far the page lags behind them (its web process stopped
// while they are typed): Save, Find in Files, an export, after which the
// keyboard is back in the text.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;

// The program with each save's text on its standard output
// (NORAVI_TEST_SAVE=log).
std::string loggedSaves() {
    return testsupport::builtProgram("tests/noravi-test-saves");
}

// The body of an HTML file, after its inlined fonts and styles.
std::string body(const std::string& html) {
    const std::string text = slurp(html);
    const auto at = text.find("<body");
    return at == std::string::npos ? text.substr(0, 200) : text.substr(at);
}

// Places in a window of the default size, from its top-left corner: the
// sidebar's first two rows below a tab bar, and the Outline's second heading.
constexpr int kRowX = 60, kFirstRowY = 144, kSecondRowY = 165;
constexpr int kOutlineX = 885, kSecondHeadingY = 118;

class Keyboard : public testsupport::EditorProgram {
protected:
    // A click of the first button at (x, y) of the active window.
    void clickInWindow(int x, int y) {
        keys({"sh", "-c",
              "eval \"$(xdotool getactivewindow getwindowgeometry --shell)\" && xdotool mousemove $((X + " +
                  std::to_string(x) + ")) $((Y + " + std::to_string(y) + ")) click 1"});
    }

    // A value of the stored settings, or null.
    nlohmann::json storedSetting(const std::string& name) {
        const auto ud = nlohmann::json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
        return ud.is_object() && ud.contains(name) ? ud[name] : nlohmann::json();
    }

    // Every key pressed before it has been handed on by the program once
    // the window, asked with F11, is in full screen.
    bool keysHandedOn(ProgramRun& run) {
        const size_t from = run.lines().size();
        key("F11");
        return run.waitFor("FRAME enter-full", kProgramSettle, from).has_value();
    }

    // Brings the window whose title matches `pattern` to the front once it
    // is up; xdotool ends at the first X error a window closing meanwhile
    // raises, so it looks again.
    bool activate(const std::string& pattern) {
        return waitUntil([&] {
            return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--name", pattern, "windowactivate",
                                       "--sync"},
                                      env()) == 0;
        }, kProgramStart);
    }

    // Return in the export sheet, then in the save panel, each once it has
    // the keyboard and the program has handled the focus it was given.
    void confirmExport(const std::string& sheet) {
        ASSERT_TRUE(activate("^" + sheet + "$")) << "no sheet";
        roundTrip();
        key("Return");
        ASSERT_TRUE(activate("^Export$")) << "no save panel";
        roundTrip();
        key("Return");
    }
};

TEST_F(Keyboard, SaveKeepsEveryKeyTypedBeforeIt) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}}, {"NORAVI_TEST_SAVE=log"}, loggedSaves());
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    const pid_t page = stopPage(*run);
    ASSERT_GT(page, 0);
    type("before");
    key("ctrl+s");
    // The theme's key, which the program handles itself and stores: once
    // the settings hold the next theme, Ctrl+S has been handled too.
    const auto theme = [&] {
        const auto look = storedSetting("look");
        return look.is_object() ? look.value("theme", std::string()) : std::string();
    };
    const std::string was = theme();
    key("ctrl+alt+shift+t");
    ASSERT_TRUE(waitUntil([&] { return theme() != was; }, kProgramSettle)) << was;
    type("after");
    ASSERT_EQ(::kill(page, SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\nbeforeafter"; }, kProgramSettle)) << slurp(doc);
    // The save the shortcut asked for: every key typed before it, none after.
    const auto saves = run->matching("test-save: wrote ");
    EXPECT_FALSE(run->matching("\"# Doc\\nbefore\"").empty()) << testing::PrintToString(saves);
    quit(*run);
}

TEST_F(Keyboard, KeysTypedBeforeFindInFilesGoToTheText) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    const pid_t page = stopPage(*run);
    ASSERT_GT(page, 0);
    type("zebra");
    key("ctrl+shift+f");
    type("zeb");
    ASSERT_TRUE(keysHandedOn(*run));
    ASSERT_EQ(::kill(page, SIGCONT), 0);
    // The search's field takes what was typed after it opened, not before.
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\nzebra"; }, kProgramSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Keyboard, AnExportGivesTheKeyboardBackAndActsOnEveryKeyTypedBeforeIt) {
    const std::string doc = base / "w/doc.md";
    const std::string html = base / "w/doc.html";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    // The export is asked for over the session bus, which keeps no order
    // with the keys: asked before the program has handled End, its sheet
    // comes first and takes the key. So it is asked once the caret is there.
    ASSERT_TRUE(waitUntil([&] { return storedCaret(doc) == 6; }, kProgramSettle)) << storedCaret(doc);
    const auto exported = [&] { return slurp(html).find("</html>") != std::string::npos; };

    // After an export the keyboard is back in the text.
    action("exportHTML");
    confirmExport("Export HTML");
    ASSERT_TRUE(waitUntil(exported, kProgramSettle)) << "no HTML file";
    type("d");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\nd"; }, kProgramSettle)) << slurp(doc);
    ASSERT_EQ(std::remove(html.c_str()), 0);

    // Keys still on their way to the page when the export asks for the text
    // are in it (the export's renderer is loaded by now, so the page answers
    // at once).
    const pid_t page = stopPage(*run);
    ASSERT_GT(page, 0);
    type("abc");
    ASSERT_TRUE(keysHandedOn(*run));
    action("exportHTML");
    confirmExport("Export HTML");
    // The export has asked the page for its text once the panel is gone and
    // the program has handled what came before.
    ASSERT_TRUE(waitUntil([&] { return !windowShown("^Export$"); }, kProgramSettle)) << "the save panel stayed";
    roundTrip();
    ASSERT_EQ(::kill(page, SIGCONT), 0);
    ASSERT_TRUE(waitUntil(exported, kProgramSettle)) << "no HTML file";
    EXPECT_NE(slurp(html).find("dabc"), std::string::npos) << body(html);
    quit(*run);
}

TEST_F(Keyboard, TheKeyboardGoesWithTheTabOnShow) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    // The keys go in before the title's line, which names the tab.
    auto run = startOn({{a, "\n# Alpha\n"}, {b, "\n# Beta\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "Beta"; }, kProgramSettle)) << activeTitle();

    // A click in the sidebar on a document open in the other tab shows that
    // tab, and so does Ctrl+Tab; each time what is typed next goes into it.
    // A click while the sidebar redraws its rows (a save changed the
    // folder's listing) can fall between two of them: then it is clicked
    // again, as a writer would.
    const auto click = [&](int y, const std::string& title) {
        for (int i = 0; i < 3 && activeTitle() != title; ++i) {
            clickInWindow(kRowX, y);
            waitUntil([&] { return activeTitle() == title; }, kProgramSettle / 3);
        }
    };
    struct Step {
        std::function<void()> show;
        std::string title, typed, file, text;
    };
    const std::vector<Step> steps = {
        {[&] { click(kFirstRowY, "Alpha"); }, "Alpha", "1", a, "1\n# Alpha\n"},
        {[&] { click(kSecondRowY, "Beta"); }, "Beta", "2", b, "2\n# Beta\n"},
        {[&] { click(kFirstRowY, "Alpha"); }, "Alpha", "3", a, "13\n# Alpha\n"},
        {[&] { key("ctrl+Tab"); }, "Beta", "4", b, "24\n# Beta\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        step.show();
        ASSERT_TRUE(waitUntil([&] { return activeTitle() == step.title; }, kProgramSettle)) << activeTitle();
        type(step.typed);
        EXPECT_TRUE(waitUntil([&] { return slurp(step.file) == step.text; }, kProgramSettle)) << slurp(step.file);
    }
    quit(*run);
}

TEST_F(Keyboard, TypingAfterAHeadingOfTheOutlineIsClickedGoesOnThere) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# One\n\nfirst\n\n# Two\n\nsecond\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    ASSERT_TRUE(screenshot(base / "before.png"));
    key("ctrl+alt+shift+o");
    ASSERT_GT(screenChanges(base / "before.png", base / "outline.png", 2000), 2000) << "no Outline";
    clickInWindow(kOutlineX, kSecondHeadingY);
    type("X");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# One\n\nfirst\n\nX# Two\n\nsecond\n"; }, kProgramSettle))
        << slurp(doc);
    quit(*run);
}

}  // namespace
