// The real program with its real editor page on a desktop of its own, driven
// from the keyboard with xdotool: typing reaches the file on disk, closing
// the window or the terminal loses nothing, a change made outside shows in
// the page, text pasted from another program is kept in the document's side
// data while the program's own copies are not, and a thought asked for
// through the menu action lands in the side file. The slash menu and the
// formatting bar are worked from the keyboard and their insertions checked on
// disk. Clear Format clears a word made bold, Previous Thought goes back
// from thought to thought, and the editing keys pressed in the Find field
// edit the field. The page's "benchmark" preference makes it report when its
// document can be typed in ("JS: bench load-to-editable"). Closing the main
// menu gives the keyboard back to the text. With NORAVI_TIMELINE=1 the
// program prints its launch phases, the last once the page has painted the
// document.
#include "tests/support/editor_program.h"
#include "tests/support/fake_session_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <ctime>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;

constexpr double kStart = kProgramStart;
constexpr double kSettle = kProgramSettle;

// The program with its saves held up or failing (NORAVI_TEST_SAVE).
std::string slowOrFailingSaves() { return testsupport::builtProgram("tests/noravi-test-saves"); }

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

class Editor : public testsupport::EditorProgram {
protected:
    // Writes the documents and starts the program on them (each in a tab,
    // the last one shown; the probing program unless `bin` names another),
    // and waits until the shown page can be typed in, with the caret at the
    // end of its text.
    std::unique_ptr<ProgramRun> open(const std::vector<Document>& docs, const std::string& bin = {}) {
        auto run = startOn(docs, extraEnv, bin.empty() ? testsupport::probingProgram() : bin);
        // The page puts the keyboard into the text itself; a click would
        // reach it later than keys sent after it.
        if (run)
            key("ctrl+End");
        return run;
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

    std::unique_ptr<ProgramRun> open(const std::string& doc, const std::string& text) { return open({{doc, text}}); }

    // The program on `doc` ("intro\n") with its saves failing and no rescue
    // copy possible (the support folder's "unsaved" is a file), once a typed
    // heading names the window: the text is then only in the page.
    std::unique_ptr<ProgramRun> openWithTextNowhereElse(const std::string& doc) {
        if (!testsupport::writeFile(home + "/support/unsaved", "not a folder"))
            return nullptr;
        extraEnv = {"NORAVI_TEST_SAVE=fail"};
        auto run = open({{doc, "intro\n"}}, slowOrFailingSaves());
        if (!run)
            return nullptr;
        type("# Precious");
        return waitUntil([&] { return showsTypedTitle(); }, kSettle) ? std::move(run) : nullptr;
    }

    bool showsTypedTitle() { return windowShown("Precious"); }

    std::vector<std::string> extraEnv;

    // The text of the page's last line, or nothing.
    std::optional<std::string> lastLine(ProgramRun& run) {
        auto text = probe(run, "const l = [...document.querySelectorAll('.cm-content .cm-line')].pop();"
                               "return l ? l.textContent : null;");
        return text && text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt;
    }

    // The entry of the slash menu that Return would choose once the last
    // line reads `typed` and the menu has taken it; or nothing. While the
    // menu still looks up the last letter typed it shows the entries found
    // before, marked disabled, and takes no key; nor does it in the first
    // moment (75 ms) after it opens, which is waited out.
    std::optional<std::string> slashChoice(ProgramRun& run, const std::string& typed) {
        auto label = probe(run, "const typed = " + json(typed).dump() + ";" + R"(
            const choice = () => {
                const line = [...document.querySelectorAll('.cm-content .cm-line')].pop();
                const e = document.querySelector('.oq-slash:not(.cm-tooltip-autocomplete-disabled) li[aria-selected]');
                return line && line.textContent === typed && e ? e.textContent : null;
            };
            const first = choice();
            if (first === null) return null;
            await new Promise((r) => setTimeout(r, 100));
            return choice() === first ? first : null;
        )");
        return label && label->is_string() ? std::optional(label->get<std::string>()) : std::nullopt;
    }

    // Whether the page's text field of a question (a thought's note) has
    // the keyboard.
    bool askingInTheField(ProgramRun& run) {
        auto asking = probe(run, "return document.activeElement?.classList.contains('dialog-input') === true;");
        return asking && *asking == true;
    }
};

TEST_F(Editor, TypingReachesTheFileAndClosingLosesNothing) {
    const std::string doc = base / "w/doc.md";
    auto run = open(doc, "# Doc\n\nHello.\n");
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

TEST_F(Editor, ClosingTheTerminalSavesWhatWasTyped) {
    const std::string doc = base / "w/doc.md";
    const std::string before = "# Doc\n\nHello.\n";
    auto run = open(doc, before);
    ASSERT_TRUE(run) << "the page never became editable";

    // Typing goes on, a key every 50 ms. While it does, the page saves 4 s
    // after the first unsaved key: the hang-up comes after the first such
    // save, with the keys typed since in the page only.
    std::string typed;
    for (int i = 0; i < 20; ++i)
        typed += "abcdefghij";
    ProgramRun typing({"xdotool", "type", "--delay", "50", typed}, env());
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) != before; }, kSettle));
    const std::string saved = slurp(doc);
    // Hung up once the page has taken keys the save does not hold.
    const size_t savedTyped = saved.size() - before.size();
    EXPECT_TRUE(waitUntil([&] { return lastLine(*run).value_or("").size() > savedTyped; }, kSettle))
        << "no key reached the page after its save";
    endAskingAgainIfHeld(*run, [&] { run->signal(SIGHUP); });
    const std::string after = slurp(doc);
    EXPECT_GT(after.size(), saved.size()) << "only the page's own save reached the disk";
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after, before + typed.substr(0, after.size() - before.size()));
}

TEST_F(Editor, AChangeMadeOutsideShowsInThePage) {
    const std::string doc = base / "w/doc.md";
    auto run = open(doc, "# Doc\n\nHello.\n");
    ASSERT_TRUE(run) << "the page never became editable";

    // Another program rewrites the file once the clock is a whole second
    // past the file's time, so the times differ even on a coarse clock. The
    // page had nothing unsaved, so it takes the new text: its new heading
    // becomes the window's title, and what is typed next lands in the new
    // text.
    struct stat st {};
    ASSERT_EQ(::stat(doc.c_str(), &st), 0);
    ASSERT_TRUE(waitUntil([&] { return std::time(nullptr) > st.st_mtime + 1; }, kSettle));
    ASSERT_TRUE(testsupport::writeFile(doc, "# Rewritten\n\nChanged outside.\n"));
    EXPECT_TRUE(waitUntil([&] { return windowShown("Rewritten"); }, kSettle)) << "the page kept the old text";
    key("ctrl+End");
    type("X");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Rewritten\n\nChanged outside.\nX"; }, kSettle))
        << slurp(doc);
    quit(*run);
}

TEST_F(Editor, ForeignPasteIsKeptAsElsewhereAndOwnCopiesAreNot) {
    const std::string doc = base / "w/side.md";
    // Another program owns the clipboard with foreign text; xclip stays in
    // the foreground until someone else takes the clipboard.
    ASSERT_TRUE(testsupport::writeFile(base / "clip.txt", "Words from a web page."));
    ProgramRun clip({"xclip", "-quiet", "-selection", "clipboard", "-i", base / "clip.txt"}, env());
    auto run = open(doc, "# Side\n\nMine first.\n");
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
    // The second paste has been sorted out once the side data holds a
    // second place of the foreign words, which the copy carried along; an
    // entry wrongly recorded for it would have been stored with that place.
    EXPECT_TRUE(waitUntil([&] { return entriesWith(stored, "provenance", "Words from a web page.") == 2; }, kSettle));
    EXPECT_EQ(entriesWith(stored, "elsewhere", "Mine first."), 0);
    EXPECT_EQ(entriesWith(stored, "elsewhere", "Words from a web page."), 1);
    quit(*run);
}

TEST_F(Editor, AThoughtAskedForThroughTheMenuActionLandsInTheSideFile) {
    const std::string doc = base / "w/thought.md";
    auto run = open(doc, "# Notes\n\nA passage worth a thought.\n");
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
    ASSERT_TRUE(waitUntil([&] { return askingInTheField(*run); }, kSettle)) << "no field for the note";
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

TEST_F(Editor, TheSlashMenuInsertsTheBlockChosenWithKeys) {
    const std::string doc = base / "w/slash.md";
    auto run = open(doc, "# Doc\n\nHello.\n");
    ASSERT_TRUE(run) << "the page never became editable";
    // The menu opens a moment after the "/" (a completion list waits for a
    // pause in typing); keys sent before it offers the entry they act on
    // would go to the text.
    const auto offers = [&](const std::string& typed, const std::string& entry) {
        return waitUntil([&] { return slashChoice(*run, typed).value_or("").starts_with(entry); }, kSettle);
    };

    // Down to the second entry, Heading 2.
    type("/");
    ASSERT_TRUE(offers("/", "Heading 1")) << slashChoice(*run, "/").value_or("no menu");
    key("Down");
    key("Return");
    type("Sub");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\n## Sub"; }, kSettle)) << slurp(doc);

    // Escape leaves the "/" as typed; Return is a plain new line again.
    key("Return");
    type("/");
    ASSERT_TRUE(offers("/", "Heading 1")) << slashChoice(*run, "/").value_or("no menu");
    key("Escape");
    key("Return");
    type("plain");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\n## Sub\n/\nplain"; }, kSettle))
        << slurp(doc);

    // Typing filters: "call" leaves the callout first.
    key("Return");
    type("/call");
    ASSERT_TRUE(offers("/call", "Callout")) << slashChoice(*run, "/call").value_or("no menu");
    key("Return");
    type("Hi");
    EXPECT_TRUE(waitUntil([&] {
        return slurp(doc) == "# Doc\n\nHello.\n## Sub\n/\nplain\n> [!NOTE]\n> Hi";
    }, kSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Editor, TheFormattingBarMakesSelectedWordsBoldAndItalic) {
    const std::string doc = base / "w/bar.md";
    auto run = open(doc, "# Doc\n\nHello world.\n");
    ASSERT_TRUE(run) << "the page never became editable";

    // "world", selected from the keyboard; the bar shows over it once the
    // page has the selection, which the session then reports.
    key("Up");
    key("End");
    key("Left");
    key("ctrl+shift+Left");
    EXPECT_TRUE(waitUntil([&] { return caretInSession() == 13; }, kSettle))
        << slurp(home + "/.config/noravi/defaults.json");
    // Alt+F10 takes the keyboard to the bar; its first button is Bold.
    key("alt+F10");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello **world**.\n"; }, kSettle)) << slurp(doc);

    // The selection stays on the word; the second button is Italic.
    key("alt+F10");
    key("Right");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello ***world***.\n"; }, kSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Editor, TheKeyboardComesBackToTheTextWhenTheMainMenuCloses) {
    const std::string doc = base / "w/menu.md";
    auto run = open(doc, "# Doc\n\nHello.\n");
    ASSERT_TRUE(run) << "the page never became editable";

    // Opened with F10 and closed with Escape.
    key("F10");
    ASSERT_TRUE(waitUntil([&] { return menuShown(*run); }, kSettle)) << "F10 showed no menu";
    key("Escape");
    ASSERT_TRUE(waitUntil([&] { return !menuShown(*run); }, kSettle));
    type("x");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\nx"; }, kSettle)) << slurp(doc);

    // Closed by an item: Format (the fourth menu), then its first item,
    // Bold, below the submenu's title.
    key("F10");
    ASSERT_TRUE(waitUntil([&] { return menuShown(*run); }, kSettle)) << "F10 showed no menu";
    keys({"xdotool", "key", "--clearmodifiers", "--delay", "150", "Down", "Down", "Down", "Return", "Down", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !menuShown(*run); }, kSettle));
    type("y");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nHello.\nx**y**"; }, kSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Editor, ClearFormatUndoesBoldOnAWordPickedWithSelectWord) {
    const std::string doc = base / "w/clear.md";
    auto run = open(doc, "# Doc\n\nsay alpha now\n");
    ASSERT_TRUE(run) << "the page never became editable";

    // Into "alpha", Select Word, Bold, then Clear Format: the selection is
    // the word inside its marks, as Bold left it. The menu's keys reach the
    // page through other processes than the arrow keys do, so they wait
    // until the page has reported the caret.
    for (const char* k : {"Up", "End", "Left", "Left", "Left", "Left", "Left", "Left"})
        key(k);
    ASSERT_TRUE(waitUntil([&] { return caretInSession() == 14; }, kSettle)) << caretInSession();
    key("ctrl+d");
    key("ctrl+b");
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nsay **alpha** now\n"; }, kSettle)) << slurp(doc);
    key("ctrl+backslash");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\n\nsay alpha now\n"; }, kSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Editor, PreviousThoughtGoesToTheThoughtBeforeTheOneShown) {
    const std::string doc = base / "w/thoughts.md";
    const std::string text = "# T\n\nalpha one.\n\nbeta two.\n\ngamma three.\n";
    // Three thoughts, on "alpha", "beta" and "gamma".
    json thoughts = json::array();
    for (const char* word : {"alpha", "beta", "gamma"})
        thoughts.push_back({{"id", word}, {"time", 1700000000000}, {"text", std::string("on ") + word},
                            {"quote", word}, {"pos", text.find(word)}});
    ASSERT_TRUE(testsupport::writeFile(base / "w/.noravi/thoughts.md.json",
                                       json({{"v", 1}, {"thoughts", thoughts}}).dump()));
    auto run = open(doc, text);
    ASSERT_TRUE(run) << "the page never became editable";

    // From the end: the last thought, then the one before it. A jump selects
    // the thought's passage, and the caret is at its end. The menu's keys
    // reach the page through other processes than Ctrl+End does, so they
    // wait until the page has reported the caret there.
    const auto endOf = [&](const char* word) { return long(text.find(word) + std::string(word).size()); };
    ASSERT_TRUE(waitUntil([&] { return caretInSession() == long(text.size()); }, kSettle)) << caretInSession();
    key("ctrl+alt+shift+bracketleft");
    ASSERT_TRUE(waitUntil([&] { return caretInSession() == endOf("gamma"); }, kSettle)) << caretInSession();
    key("ctrl+alt+shift+bracketleft");
    EXPECT_TRUE(waitUntil([&] { return caretInSession() == endOf("beta"); }, kSettle)) << caretInSession();
    type("X");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# T\n\nalpha one.\n\nX two.\n\ngamma three.\n"; }, kSettle))
        << slurp(doc);
    quit(*run);
}

// The main menu's editing keys, pressed in the Find field, edit the field
// and leave the document alone.
TEST_F(Editor, EditingKeysInTheFindFieldEditTheField) {
    const std::string doc = base / "w/find.md";
    auto run = open(doc, "alpha beta alphabeta\n");
    ASSERT_TRUE(run) << "the page never became editable";
    type("X");
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == "alpha beta alphabeta\nX"; }, kSettle)) << slurp(doc);
    // The menu's keys reach the page through other processes than the typed
    // ones do: before each, the page shows that the typing has arrived, and
    // after it the screen that the key has done its work.
    const auto pressShown = [&](const char* k) {
        ASSERT_TRUE(screenshot(base / "before.png"));
        key(k);
        EXPECT_GT(screenChanges(base / "before.png", base / "after.png", 150), 150) << k << " showed nothing";
    };

    // "alpha" found, its field's text no longer selected: Select All takes
    // the field's text, which "beta" then replaces, and Return finds "beta".
    key("ctrl+f");
    type("alpha");
    key("Return");
    ASSERT_TRUE(waitUntil([&] { return caretInSession() == 5; }, kSettle)) << caretInSession();
    pressShown("End");
    pressShown("ctrl+a");
    type("beta");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return caretInSession() == 10; }, kSettle)) << caretInSession();

    // Undo in the field undoes its typing, not the document's last change.
    type("alphabeta");
    key("Return");
    ASSERT_TRUE(waitUntil([&] { return caretInSession() == 20; }, kSettle)) << caretInSession();
    pressShown("ctrl+z");
    key("Escape");
    key("ctrl+End");
    type("Z");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "alpha beta alphabeta\nXZ"; }, kSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Editor, ClosingATabWhileASaveIsHeldUpKeepsTheNewestText) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    // Every write waits 4 s, longer than a close waits for the page.
    extraEnv = {"NORAVI_TEST_SAVE=slow=4"};
    auto run = open({{a, "# A\n"}, {b, "# B\n"}}, slowOrFailingSaves());
    ASSERT_TRUE(run) << "the pages never became editable";

    // The first save is on its way when more is typed and the tab is closed.
    const size_t from = run->lines().size();
    type("first");
    ASSERT_TRUE(run->waitFor("test-save: writing " + b, kSettle, from)) << "the page never saved";
    type(" second");
    key("ctrl+w");
    auto holdsBoth = [&] { return slurp(b).find("first second") != std::string::npos; };
    EXPECT_TRUE(waitUntil(holdsBoth, kSettle)) << slurp(b);
    quit(*run);
    EXPECT_TRUE(holdsBoth()) << slurp(b);
    EXPECT_EQ(slurp(a), "# A\n");
}

TEST_F(Editor, AQuitThatWouldLoseTheTextIsHeldOffAndAskingAgainQuits) {
    const std::string doc = base / "w/keep.md";
    auto run = openWithTextNowhereElse(doc);
    ASSERT_TRUE(run) << "the page never became editable or never showed the typed title";

    key("ctrl+q");
    // Longer than the quit's whole wait for the pages.
    EXPECT_FALSE(run->wait(10.0)) << "the program quit with text it could not save";
    EXPECT_TRUE(showsTypedTitle());
    EXPECT_EQ(slurp(doc), "intro\n");

    // The writer has been told; asking again quits.
    key("ctrl+q");
    EXPECT_TRUE(run->wait(kStart));
}

// The end of the user session asks the program to quit; it holds the logout
// off while its pages flush. When a page keeps the quit from going ahead, the
// hold is let go again: the writer must still be able to log out.
TEST_F(Editor, TheSessionsEndIsHeldWhileFlushingAndLetGoWhenThePageRefuses) {
    testsupport::FakeSessionManager manager(desktop.bus());
    ASSERT_TRUE(manager.ok());
    const std::string doc = base / "w/keep.md";
    auto run = openWithTextNowhereElse(doc);
    ASSERT_TRUE(run) << "the page never became editable or never showed the typed title";
    ASSERT_TRUE(manager.waitForClient(kSettle)) << "the program never registered with the session";
    manager.queryEnd();
    EXPECT_TRUE(manager.waitForInhibitionsTaken(1, kSettle)) << "the logout was not held off for the flush";
    // The save fails: the program stays, and lets the session go.
    EXPECT_TRUE(manager.waitForInhibitions(0, 10.0)) << "a refused quit kept blocking the logout";
    EXPECT_FALSE(run->wait(0.5));
    EXPECT_EQ(slurp(doc), "intro\n");

    // Asked again, the program quits.
    manager.queryEnd();
    EXPECT_TRUE(run->wait(kStart));
}

// The launch timeline: every phase once, as whole milliseconds since the
// process started, in the order the launch goes through them; and nothing of
// it in an ordinary run.
TEST_F(Editor, TheTimedLaunchReportsEveryPhaseOnceAndInOrder) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n\nHello.\n"}}, {"NORAVI_TIMELINE=1"});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(run->waitFor("timeline first-paint ms=", kStart));

    std::map<std::string, long> at;
    for (const auto& line : run->matching("timeline ")) {
        char phase[32] = {};
        long ms = -1;
        char end = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "timeline %31s ms=%ld%c", phase, &ms, &end), 2) << line;
        EXPECT_TRUE(at.emplace(phase, ms).second) << "twice: " << line;
        EXPECT_GE(ms, 0) << line;
    }
    for (const char* phase :
         {"gtk-startup", "window-mapped", "page-asked", "web-process-up", "page-loaded", "init-answered", "first-paint"})
        EXPECT_EQ(at.count(phase), 1u) << phase;
    // The steps that wait for one another; the window and the page load run
    // side by side.
    const char* chain[] = {"gtk-startup", "page-asked", "web-process-up", "init-answered", "first-paint"};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        EXPECT_LE(at[chain[i - 1]], at[chain[i]]) << chain[i - 1] << " before " << chain[i];
    EXPECT_LE(at["gtk-startup"], at["window-mapped"]);
    quit(*run);

    auto plain = open(doc, "# Doc\n\nHello.\n");
    ASSERT_TRUE(plain) << "the page never became editable";
    EXPECT_TRUE(plain->matching("timeline ").empty());
    quit(*plain);
}

}  // namespace
