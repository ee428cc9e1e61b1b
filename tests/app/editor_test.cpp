// The real program with its real editor page on a desktop of its own, driven
// from the keyboard with xdotool: typing reaches the file on disk, closing
// the window loses nothing, a change made outside shows in the page, text
// pasted from another program is kept in the document's side data while the
// program's own copies are not, and a thought asked for through the menu
// action lands in the side file. The page's "benchmark" preference makes it
// report when its document can be typed in ("JS: bench load-to-editable").
#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <thread>

namespace {

using testsupport::DesktopSession;
using testsupport::ProgramRun;
using testsupport::waitUntil;

std::string slurp(const std::string& path) {
    std::string out;
    testsupport::readFile(path, out);
    return out;
}

using nlohmann::json;

// A deadline for a stuck run on a slow sanitizer build, not a speed goal.
constexpr double kStart = 120;
constexpr double kSettle = 30;

// Every JSON object stored in a file below `dir`: side files live in the
// writing folder's metadata folder or in the support folder, depending on
// where the document is.
void sideObjects(const std::string& dir, std::vector<json>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            sideObjects(path, out);
        } else if (S_ISREG(st.st_mode) && name.size() > 5 && name.substr(name.size() - 5) == ".json") {
            auto j = json::parse(slurp(path), nullptr, false);
            if (j.is_object())
                out.push_back(std::move(j));
        }
    }
    ::closedir(d);
}

// Entries of one kind, in every stored side object below `dir`, whose `field`
// holds `text`.
int entriesWith(const std::string& dir, const std::string& kind, const std::string& text,
                const std::string& field = "text") {
    std::vector<json> all;
    sideObjects(dir, all);
    int n = 0;
    for (const auto& side : all) {
        if (!side.contains(kind) || !side[kind].is_array())
            continue;
        for (const auto& e : side[kind])
            n += e.is_object() && e.contains(field) && e[field].is_string() &&
                 e[field].get<std::string>().find(text) != std::string::npos;
    }
    return n;
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                           R"({"prefs": {"benchmark": true}})"));
    }

    std::vector<std::string> env() {
        return desktop.environment(home, {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support"});
    }

    // Starts the program on `doc` and waits until the page can be typed in,
    // with the caret at the end of the text.
    std::unique_ptr<ProgramRun> open(const std::string& doc) {
        auto run = std::make_unique<ProgramRun>(
            std::vector<std::string>{testsupport::builtProgram("app/noravi"), "--folder", base / "w", doc}, env(), base.path());
        if (!run->waitFor("JS: bench load-to-editable", kStart)) {
            for (const auto& line : run->lines())
                std::cerr << "noravi: " << line.text << "\n";
            return nullptr;
        }
        keys({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(run->pid()), ".",
              "windowactivate", "--sync"});
        // The page puts the keyboard into the text itself; a click would
        // reach it later than keys sent after it.
        key("ctrl+End");
        return run;
    }

    void keys(const std::vector<std::string>& argv) {
        EXPECT_EQ(testsupport::runIn(argv, env(), 30), 0) << argv[1];
    }
    void key(const std::string& k) { keys({"xdotool", "key", "--clearmodifiers", k}); }
    void type(const std::string& text) { keys({"xdotool", "type", "--delay", "40", text}); }

    // The application's generic menu action, as a menu item or another
    // process activates it.
    void menuCommand(const std::string& command) {
        keys({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
              "--method", "org.gtk.Actions.Activate", "m", "[<'" + command + "'>]", "{}"});
    }

    // The caret of the first tab as the session stores it, or -1.
    long caretInSession() {
        auto ud = json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
        if (!ud.is_object() || !ud.contains("session") || !ud["session"].is_array() || ud["session"].empty())
            return -1;
        const json& tabs = ud["session"][0].value("tabs", json::array());
        return tabs.is_array() && !tabs.empty() && tabs[0].value("sel", json()).is_number_integer()
                   ? tabs[0]["sel"].get<long>()
                   : -1;
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait(kStart));
    }

    testsupport::TempDir base;
    std::string home = base / "home";
    DesktopSession desktop{true};
};

TEST_F(Editor, TypingReachesTheFileAndClosingLosesNothing) {
    const std::string doc = base / "w/doc.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Doc\n\nHello.\n"));
    auto run = open(doc);
    ASSERT_TRUE(run) << "the page never became editable";

    type("abc");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\nabc"; }, kSettle)) << slurp(doc);

    // Typing and closing at once: the close waits for the page to save.
    type("zzz");
    key("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\nabczzz"; }, kSettle)) << slurp(doc);
    quit(*run);
    EXPECT_EQ(slurp(doc), "# Doc\n\nHello.\nabczzz");
}

TEST_F(Editor, AChangeMadeOutsideShowsInThePage) {
    const std::string doc = base / "w/doc.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Doc\n\nHello.\n"));
    auto run = open(doc);
    ASSERT_TRUE(run) << "the page never became editable";

    // Another program rewrites the file (a second later, so its time differs
    // even on a coarse clock). The page had nothing unsaved, so it takes the
    // new text: its new heading becomes the window's title, and what is
    // typed next lands in the new text.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(testsupport::writeFile(doc, "# Rewritten\n\nChanged outside.\n"));
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--name", "Rewritten"}, env()) == 0;
    }, kSettle)) << "the page kept the old text";
    key("ctrl+End");
    type("X");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Rewritten\n\nChanged outside.\nX"; }, kSettle))
        << slurp(doc);
    quit(*run);
}

TEST_F(Editor, ForeignPasteIsKeptAsElsewhereAndOwnCopiesAreNot) {
    const std::string doc = base / "w/side.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Side\n\nMine first.\n"));
    // Another program owns the clipboard with foreign text; xclip stays in
    // the foreground until someone else takes the clipboard.
    ASSERT_TRUE(testsupport::writeFile(base / "clip.txt", "Words from a web page."));
    ProgramRun clip({"xclip", "-quiet", "-selection", "clipboard", "-i", base / "clip.txt"}, env());
    auto run = open(doc);
    ASSERT_TRUE(run) << "the page never became editable";
    const std::string stored = base.path();

    key("ctrl+v");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc).find("Words from a web page.") != std::string::npos; }, kSettle))
        << slurp(doc);
    EXPECT_TRUE(waitUntil([&] { return entriesWith(stored, "elsewhere", "Words from a web page.") == 1; }, kSettle));
    EXPECT_TRUE(waitUntil([&] { return entriesWith(stored, "provenance", "Words from a web page.") == 1; }, kSettle));

    // Copied inside the document and pasted again: the writer's own.
    key("ctrl+a");
    key("ctrl+c");
    key("ctrl+End");
    key("Return");
    key("ctrl+v");
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = slurp(doc);
        return text.find("Mine first.") != text.rfind("Mine first.");
    }, kSettle)) << slurp(doc);
    // Give a wrongly recorded entry time to reach the disk before looking.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(entriesWith(stored, "elsewhere", "Mine first."), 0);
    EXPECT_EQ(entriesWith(stored, "elsewhere", "Words from a web page."), 1);
    quit(*run);
}

TEST_F(Editor, AThoughtAskedForThroughTheMenuActionLandsInTheSideFile) {
    const std::string doc = base / "w/thought.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Notes\n\nA passage worth a thought.\n"));
    auto run = open(doc);
    ASSERT_TRUE(run) << "the page never became editable";
    const std::string stored = base.path();

    // The passage: the last line, selected from the keyboard. Keys reach the
    // page through other processes than the menu action does, so the action
    // waits until the page has reported the selection (the session keeps
    // where the caret is).
    key("ctrl+End");
    key("shift+Up");
    EXPECT_TRUE(waitUntil([&] { return caretInSession() == 9; }, kSettle))
        << slurp(home + "/.config/noravi/defaults.json");
    menuCommand("addThought");
    // The page asks for the note in a field of its own, which takes the keys.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    type("Check the source");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return entriesWith(stored, "thoughts", "Check the source") == 1; }, kSettle));
    EXPECT_EQ(entriesWith(stored, "thoughts", "A passage worth a thought.", "quote"), 1) << [&] {
        std::vector<json> all;
        sideObjects(stored, all);
        return json(all).dump();
    }();
    // The note is beside the text, not in it.
    EXPECT_EQ(slurp(doc), "# Notes\n\nA passage worth a thought.\n");
    quit(*run);
}

}  // namespace
