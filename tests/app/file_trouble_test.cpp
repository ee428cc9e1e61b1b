// The real program with its editor page on a desktop of its own, typed into
// with real keys while its files get into trouble: a full disk under a
// document with two names, a settings file that is a pipe, a document
// changed outside while the caret sits in it (or while keys are still on
// their way to the page), a file name that is not valid UTF-8, a folder
// renamed while a save is held up, a name at the length limit whose save
// fails, a damaged side file, and the remains of writes killed halfway.
// Each case checks what the disk holds afterwards.
#include "store/fileio.h"
#include "tests/support/editor_program.h"
#include "tests/support/scratch_mount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;

// The program with its saves held up or failing (NORAVI_TEST_SAVE).
std::string slowOrFailingSaves() { return testsupport::builtProgram("tests/noravi-test-saves"); }

// The regular files below dir, by path, with their text.
std::vector<std::pair<std::string, std::string>> filesBelow(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            out.emplace_back(it->path().string(), slurp(it->path().string()));
    return out;
}

class FileTrouble : public testsupport::EditorProgram {
protected:
    std::string support() { return home + "/support"; }

    // The rescue copy in "unsaved" that holds `text`, or an empty string.
    std::string rescueCopyOf(const std::string& text) {
        for (const auto& [path, body] : filesBelow(support() + "/unsaved"))
            if (body == text)
                return path;
        return {};
    }

    // The caret, from the start of the draft below, goes into "paragraph"
    // after "paragr": the lines down, then the keys along the line.
    static constexpr const char* kDraft = "# Draft\n\nA first paragraph.\n\nSecond.\n";
    void downToTheDraftsParagraph() {
        key("ctrl+Home");
        key("Down");
        key("Down");
    }
    void alongToParagr() {
        keys({"xdotool", "key", "--clearmodifiers", "--delay", "40", "Right", "Right", "Right", "Right", "Right",
              "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
    }
    // The draft rewritten by another program, with a time that differs from
    // the one the program knows.
    void redraftOutside(const std::string& doc) {
        ASSERT_TRUE(testsupport::writeFile(doc, "# Redrafted\n\nA new first paragraph.\n\nSecond.\n"));
        testsupport::setMTime(doc, static_cast<double>(std::time(nullptr)) + 5);
    }
};

// A document with a second hard link is written in place. On a full disk
// the save fails, and both names still hold the whole old text (none of it
// was cut before the new text was known to fit); the text is in a rescue
// copy. Once there is room again, the save goes through on its own, without
// another key.
TEST_F(FileTrouble, AFullDiskLeavesAHardLinkedDocumentWholeAndTheSaveIsTriedAgain) {
    const std::string w = base / "w";
    ASSERT_TRUE(fs::create_directories(w));
    testsupport::ScratchMount disk(w, "1m");
    if (!disk.ok())
        GTEST_SKIP() << disk.error();
    // Exactly one page of text: one more character needs room the disk no
    // longer has.
    std::string old = "# Shared\n\n";
    while (old.size() < 4096)
        old += "An old line that both names share.\n";
    old.resize(4095);
    old += "\n";
    const std::string doc = w + "/doc.md", other = w + "/links/doc-copy.txt";
    ASSERT_TRUE(testsupport::writeFile(doc, old));
    ASSERT_TRUE(fs::create_directories(w + "/links"));
    ASSERT_EQ(::link(doc.c_str(), other.c_str()), 0);
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(testsupport::fillUp(w + "/filler"));

    key("ctrl+Home");
    type("New ");
    const std::string typed = "New " + old;
    EXPECT_TRUE(waitUntil([&] { return !rescueCopyOf(typed).empty(); }, kProgramSettle))
        << "no rescue copy of the failed save";
    EXPECT_TRUE(slurp(doc) == old) << slurp(doc).size() << " bytes instead of " << old.size();
    EXPECT_TRUE(slurp(other) == old) << slurp(other).size() << " bytes instead of " << old.size();

    ASSERT_EQ(::unlink((w + "/filler").c_str()), 0);
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == typed; }, kProgramSettle)) << "not saved once there was room";
    EXPECT_TRUE(slurp(other) == typed);
    quit(*run);
}

// The disk is full when the writer types: the text goes to a rescue copy,
// and the writer quits at once (the copy holds it). Room is made, and the
// next start shows the document as the disk has it and says at once that a
// rescue copy holds newer text, naming it. Taking that text from the
// keyboard puts it into the document, and the copy goes.
TEST_F(FileTrouble, TextOnlyARescueCopyHoldsIsOfferedAtTheNextStart) {
    const std::string w = base / "w";
    ASSERT_TRUE(fs::create_directories(w));
    testsupport::ScratchMount disk(w, "1m");
    if (!disk.ok())
        GTEST_SKIP() << disk.error();
    const std::string doc = w + "/full.md";
    const std::string old = "# Full\n\nOn disk.\n";
    auto run = startOn({{doc, old}});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(testsupport::fillUp(w + "/filler"));
    key("ctrl+End");
    type("typed-on-full-disk");
    const std::string typed = old + "typed-on-full-disk";
    std::string copy;
    ASSERT_TRUE(waitUntil([&] { return !(copy = rescueCopyOf(typed)).empty(); }, kProgramSettle))
        << "no rescue copy of the failed save";
    key("ctrl+q");
    ASSERT_TRUE(run->wait(kProgramStart)) << "the quit was held although a copy holds the text";
    ASSERT_EQ(slurp(doc), old);

    ASSERT_EQ(::unlink((w + "/filler").c_str()), 0);
    run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    // Keys sent before the notice shows would go elsewhere.
    ASSERT_TRUE(run->waitFor("JS: rescue copy offered: " + copy, kProgramStart))
        << "no word of the copy: " << testing::PrintToString(run->matching("JS: "));
    // Nothing is taken by itself.
    EXPECT_EQ(slurp(doc), old);
    // From the text to the notice's buttons (Escape lets Tab leave the
    // editor): past its close button and "Compare" to "Use the Copy's Text".
    key("Escape");
    key("shift+Tab");
    key("shift+Tab");
    key("shift+Tab");
    key("Return");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == typed; }, kProgramSettle)) << slurp(doc);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(copy); }, kProgramSettle)) << "the copy stayed";
    quit(*run);
}

// A pipe in place of the settings file: the program starts all the same
// (it used to wait for someone to write into the pipe, with no window).
TEST_F(FileTrouble, APipeInPlaceOfTheSettingsDoesNotHoldUpTheStart) {
    const std::string settings = home + "/.config/noravi/defaults.json";
    ASSERT_EQ(::unlink(settings.c_str()), 0);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    ASSERT_TRUE(testsupport::writeFile(base / "w/doc.md", "# Piped\n"));
    ProgramRun run({testsupport::builtProgram("app/noravi"), "--folder", base / "w", base / "w/doc.md"}, env(),
                   base.path());
    EXPECT_TRUE(waitUntil([&] { return windowShown("Piped"); }, kProgramStart)) << "no window";
    quit(run);
    // Kept aside; the settings are a file again.
    bool keptAside = false;
    for (const auto& e : fs::directory_iterator(home + "/.config/noravi"))
        keptAside = keptAside || (e.path().filename().string().starts_with("defaults.json.bad-") && e.is_fifo());
    EXPECT_TRUE(keptAside);
    EXPECT_TRUE(fs::is_regular_file(settings));
}

// Another program rewrites the document while the page shows it unchanged:
// the page takes the new text, and the caret stays in the word it was in, so
// what is typed next lands there.
TEST_F(FileTrouble, AfterAnOutsideEditTypingLandsWhereTheCaretWas) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, kDraft}});
    ASSERT_TRUE(run) << "the page never became editable";
    downToTheDraftsParagraph();
    alongToParagr();
    // The outside edit comes once the page has the caret there.
    ASSERT_TRUE(waitUntil([&] { return storedCaret(doc) == 23; }, kProgramSettle)) << storedCaret(doc);

    redraftOutside(doc);
    ASSERT_TRUE(waitUntil([&] { return windowShown("Redrafted"); }, kProgramSettle)) << "the page kept the old text";
    type("BBB");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Redrafted\n\nA new first paragrBBBaph.\n\nSecond.\n"; },
                          kProgramSettle))
        << slurp(doc);
    quit(*run);
}

// Keys still on their way to the page when the program sees an outside edit
// act on the text they were typed in: here the caret, moved into a word
// before the edit, stays in that word of the new text.
TEST_F(FileTrouble, KeysTypedBeforeAnOutsideEditIsSeenActOnTheTextTheyWereTypedIn) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, kDraft}});
    ASSERT_TRUE(run) << "the page never became editable";
    downToTheDraftsParagraph();
    ASSERT_TRUE(waitUntil([&] { return storedCaret(doc) == 9; }, kProgramSettle)) << storedCaret(doc);
    const pid_t page = stopPage(*run);
    ASSERT_GT(page, 0);
    alongToParagr();
    redraftOutside(doc);
    // The page stays stopped over two of the program's one-second checks
    // for outside edits, so the edit is seen while the keys wait. The
    // checks run on the program's main loop, which answers a question on
    // the bus only in its turn: after each second waited out, its answer
    // shows that a check that was due by then has run, however busy the
    // machine.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1250));
        roundTrip();
    }
    ASSERT_EQ(::kill(page, SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return windowShown("Redrafted"); }, kProgramSettle)) << "the page kept the old text";
    type("BBB");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Redrafted\n\nA new first paragrBBBaph.\n\nSecond.\n"; },
                          kProgramSettle))
        << slurp(doc);
    quit(*run);
}

// A document whose name is not valid UTF-8 opens, and what is typed is saved
// into it: not reported removed, and no second file with U+FFFD in its name.
TEST_F(FileTrouble, ADocumentWhoseNameIsNotUTF8IsSavedAsItself) {
    const std::string name = "caf\xe9.md";
    const std::string doc = base / ("w/" + name);
    auto run = startOn({{doc, "# Latin\n\nText.\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("one");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Latin\n\nText.\none"; }, kProgramSettle)) << slurp(doc);
    type(" two");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Latin\n\nText.\none two"; }, kProgramSettle)) << slurp(doc);
    quit(*run);
    std::vector<std::string> names;
    for (const auto& [path, text] : filesBelow(base / "w"))
        if (path.ends_with(".md"))
            names.push_back(path);
    EXPECT_EQ(names, std::vector<std::string>{doc});
}

// The document's folder is renamed while its save is held up: the save
// follows the document to its new place. It is neither taken for removed nor
// failed (no rescue copy), and the old folder does not come back.
TEST_F(FileTrouble, ASaveFollowsItsDocumentWhenTheFolderIsRenamedMeanwhile) {
    const std::string doc = base / "w/drafts/doc.md";
    auto run = startOn({{doc, "# Moving\n\nbody\n"}}, {"NORAVI_TEST_SAVE=slow=3"}, slowOrFailingSaves());
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("A");
    ASSERT_TRUE(run->waitFor("test-save: writing " + doc, kProgramSettle));
    ASSERT_EQ(::rename((base / "w/drafts").c_str(), (base / "w/final").c_str()), 0);
    const std::string moved = base / "w/final/doc.md";
    EXPECT_TRUE(waitUntil([&] { return slurp(moved) == "# Moving\n\nbody\nA"; }, kProgramSettle)) << slurp(moved);
    EXPECT_FALSE(fs::exists(base / "w/drafts"));
    EXPECT_TRUE(filesBelow(support() + "/unsaved").empty());
    quit(*run);
}

// A legal name at the length limit: when its save fails, the rescue copy is
// still made, under a shortened name.
TEST_F(FileTrouble, ADocumentWithALongNameGetsItsRescueCopy) {
    std::string stem;
    for (int i = 0; i < 126; ++i)
        stem += "\xd0\xb6";  // ж
    const std::string doc = base / ("w/" + stem + ".md");
    auto run = startOn({{doc, "# Long\n"}}, {"NORAVI_TEST_SAVE=fail"}, slowOrFailingSaves());
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    type("kept");
    EXPECT_TRUE(waitUntil([&] { return !rescueCopyOf("# Long\nkept").empty(); }, kProgramSettle))
        << "no rescue copy";
    quit(*run);
}

// A side file cut short still holds most of the writer's notes: the next
// change of the side data (a deleted paragraph, kept as a cut) keeps it
// aside instead of writing over it.
TEST_F(FileTrouble, ADamagedSideFileIsKeptAsideWhenAParagraphIsCut) {
    const std::string doc = base / "w/doc.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Cuts\n\nFirst paragraph.\n\nSecond paragraph to cut.\n"));
    const std::string side = base / "w/.noravi/doc.md.json";
    const std::string whole =
        R"({"thoughts":[{"id":"a","text":"one"},{"id":"b","text":"two"},{"id":"c","text":"three"}],"v":1})";
    const std::string damaged = whole.substr(0, whole.size() - 20);
    ASSERT_TRUE(testsupport::writeFile(side, damaged));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    key("shift+Up");
    key("shift+Up");
    key("BackSpace");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Cuts\n\nFirst paragraph.\n"; }, kProgramSettle))
        << slurp(doc);
    EXPECT_TRUE(waitUntil([&] { return slurp(side).find("Second paragraph to cut.") != std::string::npos; },
                          kProgramSettle))
        << slurp(side);
    EXPECT_EQ(slurp(side + ".bad"), damaged);
    quit(*run);
}

// Writes killed halfway left their temporary files in the writing folder,
// its metadata folder, the rescue folder and the history; the start removes
// those no write has touched for a while, and leaves a fresh one alone.
TEST_F(FileTrouble, TheStartRemovesWhatKilledWritesLeftBehind) {
    const std::string doc = base / "w/doc.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Clean\n"));
    const double old = static_cast<double>(std::time(nullptr)) - 2 * FS::kStaleWriteAge;
    const std::vector<std::string> stale = {
        base / "w/.noravi-write.Ab12Cd",
        base / "w/sub/.noravi-write.Zz9Yy8",
        base / "w/.noravi/.noravi-write.q1w2e3",
        support() + "/unsaved/.noravi-write.r4t5y6",
        support() + "/history/0123456789abcdef0123456789abcdef/.1700000000123.md.xY7kQz",
    };
    for (const auto& p : stale) {
        ASSERT_TRUE(testsupport::writeFile(p, "half"));
        testsupport::setMTime(p, old);
    }
    const std::string fresh = base / "w/.noravi-write.fresh1";
    ASSERT_TRUE(testsupport::writeFile(fresh, "still being written"));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& p : stale)
            if (fs::exists(p))
                return false;
        return true;
    }, kProgramSettle));
    EXPECT_EQ(slurp(fresh), "still being written");
    quit(*run);
}

}  // namespace
