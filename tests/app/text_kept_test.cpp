// Whatever happens to the page or to its document, the writer's text stays
// somewhere: the real program with its real editor page, driven from the
// keyboard. A web process that dies is replaced and the window says so; one
// that stops answering holds a quit off once, naming its document; a
// document deleted outside and a draft whose folder vanished go to a rescue
// copy in "unsaved" when the window closes or the program quits.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;
using testsupport::webProcessesOf;

// The program with its saves failing (NORAVI_TEST_SAVE=fail).
std::string failingSaves() { return testsupport::builtProgram("tests/noravi-test-saves"); }

class TextKept : public testsupport::EditorProgram {
protected:
    // The rescue copies in "unsaved", by name, with their text.
    std::map<std::string, std::string> rescueCopies() {
        std::map<std::string, std::string> out;
        const std::string dir = home + "/support/unsaved";
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    out[e->d_name] = slurp(dir + "/" + e->d_name);
            ::closedir(d);
        }
        return out;
    }

    // The texts of every snapshot in the history.
    std::vector<std::string> historyTexts() {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(home + "/support/history", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.ends_with(".md") && name.front() != '.')
                out.push_back(slurp(it->path().string()));
        }
        return out;
    }

    bool holdsCopyOf(const std::string& text) {
        for (const auto& [name, body] : rescueCopies())
            if (body == text)
                return true;
        return false;
    }

    // Quits from the keyboard as a writer does: once, and again when the
    // program stays. Answers whether the first request ended it.
    bool quitFromKeyboard(ProgramRun& run) {
        key("ctrl+q");
        if (run.wait(kProgramSettle))
            return true;
        key("ctrl+q");
        EXPECT_TRUE(run.wait(kProgramStart)) << "a second quit did not end the program";
        return false;
    }

    // Deletes `doc` outside the program and waits until its page says so.
    void deleteOutside(const std::string& doc) {
        ASSERT_TRUE(screenshot(base / "before.png"));
        ASSERT_TRUE(std::filesystem::remove(doc));
        // The page's notice, far more than a caret's blink.
        EXPECT_GT(screenChanges(base / "before.png", base / "after.png", 2000), 2000)
            << "the page never said the file was removed";
    }
};

TEST_F(TextKept, APageWhoseWebProcessDiesIsLoadedAgainAndSaysSo) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("Saved words.");
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\nSaved words."; }, kProgramSettle)) << slurp(doc);

    const auto pages = webProcessesOf(run->pid());
    ASSERT_EQ(pages.size(), 1u);
    const size_t before = run->lines().size();
    ASSERT_EQ(::kill(pages[0], SIGKILL), 0);
    EXPECT_TRUE(run->waitFor("NOTICE The editor of “doc.md” stopped unexpectedly", kProgramSettle, before));
    // The page comes back on the document, with what was saved.
    ASSERT_TRUE(run->waitFor("JS: bench load-to-editable", kProgramStart, before)) << "the page was not loaded again";
    EXPECT_EQ(slurp(doc), "# Doc\nSaved words.");
    key("ctrl+End");
    type(" More.");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Doc\nSaved words. More."; }, kProgramSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(TextKept, APageLoadedAgainTakesTheNewestTextFromTheRescueCopyOfAFailedSave) {
    const std::string doc = base / "w/keep.md";
    auto run = startOn({{doc, "intro\n"}}, {"NORAVI_TEST_SAVE=fail"}, failingSaves());
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("# Precious");
    ASSERT_TRUE(waitUntil([&] { return holdsCopyOf("intro\n# Precious"); }, kProgramSettle))
        << "the failed save left no rescue copy";

    const auto pages = webProcessesOf(run->pid());
    ASSERT_EQ(pages.size(), 1u);
    const size_t before = run->lines().size();
    ASSERT_EQ(::kill(pages[0], SIGKILL), 0);
    ASSERT_TRUE(run->waitFor("JS: bench load-to-editable", kProgramStart, before)) << "the page was not loaded again";
    // What is typed now follows the text of the copy, not the older text
    // on disk: the next failed save's copy shows it.
    key("ctrl+End");
    type(" again");
    EXPECT_TRUE(waitUntil([&] { return holdsCopyOf("intro\n# Precious again"); }, kProgramSettle))
        << testing::PrintToString(rescueCopies());
    EXPECT_EQ(slurp(doc), "intro\n");
    key("ctrl+q");
    key("ctrl+q");
    ASSERT_TRUE(run->wait(kProgramStart));
}

TEST_F(TextKept, AQuitThatCannotReachAPageHoldsOffOnceAndNamesTheDocument) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("Typed before the page stopped.");
    const pid_t page = stopPage(*run);
    ASSERT_GT(page, 0);

    key("ctrl+q");
    EXPECT_TRUE(run->waitFor("NOTICE “doc.md” did not save in time", kProgramStart));
    EXPECT_FALSE(run->wait(0.5)) << "the program quit with a page that did not answer";
    // The page goes on; asked again, the program saves it and quits.
    ASSERT_EQ(::kill(page, SIGCONT), 0);
    key("ctrl+q");
    ASSERT_TRUE(run->wait(kProgramStart));
    EXPECT_EQ(slurp(doc), "# Doc\nTyped before the page stopped.");
}

TEST_F(TextKept, ADocumentDeletedOutsideIsKeptWhenItsTabCloses) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    auto run = startOn({{a, "# A\n"}, {b, "# B\n\nOnly in the page now.\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "B"; }, kProgramSettle)) << activeTitle();
    deleteOutside(b);
    key("ctrl+w");
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "A"; }, kProgramStart)) << activeTitle();
    EXPECT_TRUE(holdsCopyOf("# B\n\nOnly in the page now.\n")) << testing::PrintToString(rescueCopies());
    EXPECT_FALSE(std::filesystem::exists(b)) << "the removed file came back";
    quit(*run);
}

TEST_F(TextKept, ADocumentDeletedOutsideIsKeptAtQuit) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n\nOnly in the page now.\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    deleteOutside(doc);
    EXPECT_TRUE(quitFromKeyboard(*run)) << "the first quit was held off although a copy could be made";
    EXPECT_TRUE(holdsCopyOf("# Doc\n\nOnly in the page now.\n")) << testing::PrintToString(rescueCopies());
    EXPECT_FALSE(std::filesystem::exists(doc)) << "the removed file came back";
}

TEST_F(TextKept, ADraftWhoseFolderVanishedIsKeptAtQuit) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    std::filesystem::remove_all(base / "w");
    menuCommand("new");
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "noravi"; }, kProgramSettle)) << activeTitle();
    type("# Draft words");
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "Draft words"; }, kProgramSettle)) << activeTitle();
    EXPECT_TRUE(quitFromKeyboard(*run)) << "the first quit was held off although a copy could be made";
    EXPECT_TRUE(holdsCopyOf("# Draft words")) << testing::PrintToString(rescueCopies());
}

// A writing burst, then the writer comes back to change one word: the
// text as it stood before that edit is a version, though the history takes
// no snapshot per key (its throttle is a few seconds here).
TEST_F(TextKept, TheTextAWritingBurstLeftIsAVersionBeforeALaterEdit) {
    const std::string doc = base / "w/chapter.md";
    auto run = startOn({{doc, "# Chapter\n\n"}}, {"OQ_HISTORY_THROTTLE=15"});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("It began.");
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == "# Chapter\n\nIt began."; }, kProgramSettle)) << slurp(doc);
    type(" It ends at eleven");
    const std::string finished = "# Chapter\n\nIt began. It ends at eleven";
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == finished; }, kProgramSettle)) << slurp(doc);
    auto kept = [&](const std::string& text) {
        const auto texts = historyTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(waitUntil([&] { return kept(finished); }, kProgramStart))
        << "the finished text is no version: " << testing::PrintToString(historyTexts());

    // Later, "eleven" becomes "twelve".
    for (int i = 0; i < 6; ++i)
        key("BackSpace");
    type("twelve");
    const std::string changed = "# Chapter\n\nIt began. It ends at twelve";
    ASSERT_TRUE(waitUntil([&] { return slurp(doc) == changed; }, kProgramSettle)) << slurp(doc);
    quit(*run);
    EXPECT_TRUE(kept("# Chapter\n\n"));
    EXPECT_TRUE(kept(finished)) << testing::PrintToString(historyTexts());
    EXPECT_TRUE(kept(changed)) << testing::PrintToString(historyTexts());
}

}  // namespace
