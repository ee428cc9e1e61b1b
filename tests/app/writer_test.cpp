// A writer's first minute in the real program, on a desktop of its own and
// with real key presses: a long document scrolls to its end, lists continue
// and end, typed text reaches the disk exactly as typed, a new document and a
// second tab take the keys, the window's title follows the tab on show, and
// the window keeps its frame from one start to the next.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;

class Writer : public testsupport::EditorProgram {
protected:
    // The .md files of the writing folder, by name, with their text.
    std::vector<std::pair<std::string, std::string>> documents() {
        std::vector<std::pair<std::string, std::string>> out;
        const std::string dir = base / "w";
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 3 && name.substr(name.size() - 3) == ".md")
                    out.emplace_back(name, slurp(dir + "/" + name));
            }
            ::closedir(d);
        }
        return out;
    }

    // The first document other than `known` that holds `text`.
    std::optional<std::string> documentWith(const std::string& text, const std::vector<std::string>& known) {
        for (const auto& [name, body] : documents()) {
            if (std::find(known.begin(), known.end(), name) != known.end())
                continue;
            if (body.find(text) != std::string::npos)
                return body;
        }
        return std::nullopt;
    }

    // The first window of the stored session, or null.
    json storedWindow() {
        auto ud = json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
        if (!ud.is_object() || !ud.contains("session") || !ud["session"].is_array() || ud["session"].empty() ||
            !ud["session"][0].is_object())
            return nullptr;
        return ud["session"][0];
    }
    std::string storedFrame() {
        const json w = storedWindow();
        return w.is_object() ? w.value("frame", "") : "";
    }

    // Where the editor's view is, once it has stayed there over a few
    // frames (drawn as it is): its scroll from the top, and whether the
    // line holding `text` is wholly in view; null while it moves.
    std::optional<json> stillView(ProgramRun& run, const std::string& text) {
        return probe(run, "const want = " + json(text).dump() + ";" + R"(
            const frames = (n) => new Promise((r) => { const f = () => (n-- > 0 ? requestAnimationFrame(f) : r()); f(); });
            const s = document.querySelector('.cm-scroller');
            const at = s.scrollTop;
            await frames(3);
            if (s.scrollTop !== at) return null;
            const box = s.getBoundingClientRect();
            const line = [...document.querySelectorAll('.cm-content .cm-line')].find((l) => l.textContent.includes(want));
            const r = line?.getBoundingClientRect();
            return [at, !!r && r.top >= box.top && r.bottom <= box.bottom];
        )");
    }
    // Waits until the view is still, at its top (`top`) or elsewhere, with
    // the line holding `text` in it.
    bool settledOn(ProgramRun& run, const std::string& text, bool top) {
        return waitUntil([&] {
            const auto at = stillView(run, text);
            return at && at->is_array() && (*at)[1] == true && (!top || (*at)[0].get<double>() <= 0);
        }, kProgramSettle);
    }

    // Whether the program shows a window.
    bool anyWindowShown(ProgramRun& run) {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid())}, env()) ==
               0;
    }
};

TEST_F(Writer, ALongDocumentScrollsToItsEnd) {
    std::string text = "# Long\n";
    for (int i = 1; i <= 300; ++i)
        text += "\nParagraph " + std::to_string(i) + " of a long document, with enough words to fill a line.\n";
    text += "\nThe very last paragraph.\n";
    const std::string doc = base / "w/long.md";
    auto run = startOn({{doc, text}}, {}, testsupport::probingProgram());
    ASSERT_TRUE(run) << "the page never became editable";

    key("ctrl+Home");
    ASSERT_TRUE(settledOn(*run, "# Long", true)) << "not at the top: " << stillView(*run, "# Long").value_or(json());
    ASSERT_TRUE(screenshot(base / "top.png"));
    // A screenful of other paragraphs changes far more than a caret's blink.
    constexpr long kNewScreen = 20000;

    key("Next");
    EXPECT_GT(screenChanges(base / "top.png", base / "pagedown.png", kNewScreen), kNewScreen)
        << "Page Down did not scroll";

    key("ctrl+End");
    EXPECT_GT(screenChanges(base / "pagedown.png", base / "end.png", kNewScreen), kNewScreen)
        << "Ctrl+End did not scroll";
    // The screen settles at the end before it is compared again.
    ASSERT_TRUE(settledOn(*run, "The very last paragraph.", false))
        << "not at the end: " << stillView(*run, "The very last paragraph.").value_or(json());
    ASSERT_TRUE(screenshot(base / "end.png"));

    // What is typed there is seen: the screen changes where the caret is.
    type(" Seen at the end, in plain view.");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc).ends_with("The very last paragraph.\n Seen at the end, in plain view."); },
                          kProgramSettle))
        << slurp(doc).substr(text.size() - 40);
    EXPECT_GT(screenChanges(base / "end.png", base / "typed.png", 500), 500) << "the typed text is not in view";
    quit(*run);
}

TEST_F(Writer, ListsContinueAndEndAndTypedTextReachesTheDiskAsTyped) {
    const std::string doc = base / "w/lists.md";
    // A table after the place the lists go: it must stay a table of its own.
    const std::string table = "| a | b |\n| --- | --- |\n| 1 | 2 |\n";
    auto run = startOn({{doc, "# Lists\n\n\n\n" + table}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+Home");
    key("Down");
    key("Down");

    const std::vector<std::string> lines = {
        "- alpha", "Return", "beta", "Return", "Return",
        "1. one", "Return", "two", "Return", "Return",
        "- [ ] task", "Return", "next", "Return", "Return",
        "> - quoted", "Return", "again", "Return", "Return",
        "Some **bold** text and `code` after it.",
    };
    for (const auto& l : lines) {
        if (l == "Return")
            key("Return");
        else
            type(l);
    }
    const std::string expected =
        "# Lists\n\n"
        "- alpha\n- beta\n\n"
        "1. one\n2. two\n\n"
        "- [ ] task\n- [ ] next\n\n"
        "> - quoted\n> - again\n>\n> Some **bold** text and `code` after it.\n\n" +
        table;
    // A loaded machine's page may take a long while over so many keys: the
    // disk is checked once the page has taken the last of them (the caret
    // is after it), so that a key or a save lost is told from one late.
    const auto end = static_cast<long long>(expected.find("after it.") + 9);
    EXPECT_TRUE(waitUntil([&] { return storedCaret(doc) == end; }, kProgramStart)) << storedCaret(doc);
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == expected; }, kProgramSettle)) << slurp(doc);
    EXPECT_EQ(slurp(doc).find("\xC2\xA0"), std::string::npos) << "a non-breaking space reached the disk";

    // Spaces typed after bold text and inside table cells stay plain spaces.
    key("ctrl+End");
    const std::string row = "| x y | **z** w |";
    type(row);
    EXPECT_TRUE(waitUntil([&] { return storedCaret(doc) == static_cast<long long>(expected.size() + row.size()); },
                          kProgramStart))
        << storedCaret(doc);
    EXPECT_TRUE(waitUntil([&] { return slurp(doc).ends_with(table + row); }, kProgramSettle))
        << slurp(doc);
    EXPECT_EQ(slurp(doc).find("\xC2\xA0"), std::string::npos) << "a non-breaking space reached the disk";
    quit(*run);
}

TEST_F(Writer, TheKeysStayInTheTextAcrossTabsAndNewDocuments) {
    const std::string first = base / "w/first.md", second = base / "w/second.md";
    auto run = startOn({{first, "# First\n\nThe first document.\n"}, {second, "# Second\n\nThe second document.\n"}},
                       {"G_DEBUG=fatal-criticals"});
    ASSERT_TRUE(run) << "the page never became editable";

    // The second tab is on show: the window bears its name and typing lands
    // in it, not in the tab bar.
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "Second"; }, kProgramStart)) << activeTitle();
    // Ctrl+Home and Ctrl+End move in the text; they do not switch tabs.
    key("ctrl+Home");
    type("Top ");
    key("ctrl+End");
    type("End.");
    EXPECT_TRUE(waitUntil([&] { return slurp(second) == "Top # Second\n\nThe second document.\nEnd."; },
                          kProgramSettle))
        << slurp(second);

    // The other tab: its name, and the keys go to its text.
    key("ctrl+Page_Up");
    EXPECT_TRUE(waitUntil([&] { return activeTitle() == "First"; }, kProgramSettle)) << activeTitle();
    key("ctrl+End");
    type("More.");
    EXPECT_TRUE(waitUntil([&] { return slurp(first) == "# First\n\nThe first document.\nMore."; }, kProgramSettle))
        << slurp(first);

    // A new document takes the keys once it is on show: untitled, the
    // window bears the program's name.
    menuCommand("new");
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "noravi"; }, kProgramSettle)) << activeTitle();
    type("Fresh words");
    EXPECT_TRUE(waitUntil([&] { return documentWith("Fresh words", {"first.md", "second.md"}).has_value(); },
                          kProgramSettle))
        << "the typed text reached no new document";

    // Closing the new document's tab leaves the keys in the one now on show
    // (named after its file now that "Top " put its heading out of place).
    key("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return activeTitle() == "second"; }, kProgramSettle)) << activeTitle();
    key("ctrl+End");
    type(" Last.");
    EXPECT_TRUE(waitUntil([&] { return slurp(second).ends_with("End. Last."); }, kProgramSettle))
        << "the keys did not reach the tab left on show: " << slurp(second);

    // Closing the last tab minimises the window, quietly: a GTK critical
    // would end the program (G_DEBUG=fatal-criticals) before it quits.
    key("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return !anyWindowShown(*run); }, kProgramSettle)) << "the window stayed";
    run->signal(SIGTERM);
    const auto status = run->wait(kProgramStart);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// A document picked in one window while another window shows it brings
// that window forward instead of opening a second page of it.
TEST_F(Writer, PickingADocumentShownElsewhereBringsItsWindowForward) {
    const std::string w = base / "w", a = w + "/alpha.md", b = w + "/beta.md";
    ASSERT_TRUE(testsupport::writeFile(a, "# Alpha\n\nA.\n"));
    ASSERT_TRUE(testsupport::writeFile(b, "# Beta\n\nB.\n"));
    // The last session left two windows, Alpha's and Beta's.
    const json session = json::array({{{"selected", 0}, {"tabs", {{{"path", a}, {"folder", w}}}}},
                                       {{"selected", 0}, {"tabs", {{{"path", b}, {"folder", w}}}}}});
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       json({{"prefs", {{"benchmark", true}}}, {"session", session}}).dump()));
    auto run = start({});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return run->matching("JS: bench load-to-editable").size() == 2; }, kProgramStart));
    keys({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Beta$", "windowactivate", "--sync"});
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "Beta"; }, kProgramSettle)) << activeTitle();
    auto windowsNamed = [&](const std::string& title) {
        const std::string out = base / "count.txt";
        testsupport::runIn({"sh", "-c", "xdotool search --onlyvisible --name '^" + title + "$' | wc -l > '" + out + "'"},
                           env(), 30);
        return std::atoi(slurp(out).c_str());
    };

    // Quick Open in Beta's window, by name.
    ASSERT_TRUE(screenshot(base / "before.png"));
    key("ctrl+p");
    ASSERT_GT(screenChanges(base / "before.png", base / "quick.png", 1000), 1000) << "Quick Open never showed";
    type("alpha");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return activeTitle() == "Alpha"; }, kProgramSettle)) << activeTitle();
    EXPECT_EQ(windowsNamed("Alpha"), 1);
    EXPECT_EQ(windowsNamed("Beta"), 1);
    quit(*run);
}

TEST_F(Writer, AWindowKeepsItsFrameAndItsTabAcrossRestarts) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    {
        auto run = startOn({{a, "# Alpha\n\nA.\n"}, {b, "# Beta\n\nB.\n"}});
        ASSERT_TRUE(run) << "the page never became editable";
        ASSERT_TRUE(waitUntil([&] {
            const json w = storedWindow();
            return w.is_object() && w.value("tabs", json::array()).size() == 2;
        }, kProgramStart)) << "the session never held both tabs";
        // The first tab is the one on show when the program ends: the session
        // knows it at once, before any orderly quit.
        key("ctrl+Page_Up");
        EXPECT_TRUE(waitUntil([&] { return activeTitle() == "Alpha"; }, kProgramSettle)) << activeTitle();
        EXPECT_TRUE(waitUntil([&] { return storedWindow().value("selected", -1) == 0; }, kProgramSettle))
            << storedWindow().dump();
        quit(*run);
    }
    const std::string frame = storedFrame();
    ASSERT_FALSE(frame.empty());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("restart " + std::to_string(i + 1));
        auto run = start({});
        ASSERT_TRUE(run) << "the page never became editable";
        EXPECT_EQ(run->matching("FRAME launch: "), std::vector<std::string>{"FRAME launch: saved " + frame});
        EXPECT_TRUE(waitUntil([&] { return activeTitle() == "Alpha"; }, kProgramSettle)) << activeTitle();
        quit(*run);
        EXPECT_EQ(storedFrame(), frame);
    }
}

}  // namespace
