// The keys a writer typed just before a quit, a close or a terminating
// signal all reach the disk, however far the page lags behind them: the real
// program with its real editor page, a burst of real key presses, and at once
// the request that ends the page. A page still taking keys at its limit keeps
// the program (or the tab) once and says so; asked again, it goes. Keys
// pressed after the request (a key held down at logout) do not hold it up.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::slurp;
using testsupport::waitUntil;

class LastKeys : public testsupport::EditorProgram {
protected:
    // 150 characters typed as a fast typist does, a key every 20 ms: faster
    // than the page keeps up with on a loaded machine, so the last keys still
    // wait in the web engine when the burst ends. Answers what was typed.
    std::string burst() {
        std::string text;
        for (int i = 0; text.size() < 150; ++i)
            text += "w" + std::to_string(i) + " ";
        text.resize(150);
        keys({"xdotool", "type", "--delay", "20", "--", text});
        return text;
    }

    // A burst at the end of a document, then at once `end` ends the program:
    // the document holds every key.
    void burstThenEnd(const std::function<void(testsupport::ProgramRun&)>& end) {
        const std::string doc = base / "w/doc.md";
        auto run = startOn({{doc, "# Doc\n"}});
        ASSERT_TRUE(run) << "the page never became editable";
        key("ctrl+End");
        const std::string typed = burst();
        endAskingAgainIfHeld(*run, [&] { end(*run); });
        EXPECT_EQ(slurp(doc), "# Doc\n" + typed);
    }

    // A key held down, its repeats still coming in, when `end` asks the
    // page to go: the request is answered within the program's limit for
    // the keys before it, by going ahead or (a page too far behind them)
    // by holding off once and saying so, when it is asked again; every key
    // the page had on disk before it is kept.
    void heldKeyThenEnd(testsupport::ProgramRun& run, const std::string& doc, const std::function<void()>& end,
                        const std::function<bool()>& ended) {
        key("ctrl+End");
        keys({"xdotool", "keydown", "x"});
        // Repeats, not only the first press, reach the page.
        const bool repeating = waitUntil([&] { return slurp(doc).find("xxx") != std::string::npos; }, kProgramSettle);
        const std::string before = slurp(doc);
        bool done = false;
        if (repeating) {
            const size_t from = run.lines().size();
            end();
            bool again = false;
            done = waitUntil([&] {
                if (ended())
                    return true;
                if (!again && run.waitFor("did not save in time", 0, from)) {
                    again = true;
                    end();
                }
                return false;
            }, kProgramStart);
        }
        keys({"xdotool", "keyup", "x"});
        ASSERT_TRUE(repeating) << "the held key did not repeat: " << before;
        EXPECT_TRUE(done) << "the request waited as long as the key was held";
        const std::string after = slurp(doc);
        EXPECT_EQ(after.rfind(before, 0), 0u) << after;
        EXPECT_EQ(after.find_first_not_of('x', before.size()), std::string::npos) << after;
    }
};

TEST_F(LastKeys, AQuitRightAfterABurstKeepsEveryKey) {
    burstThenEnd([&](testsupport::ProgramRun&) { key("ctrl+q"); });
}

TEST_F(LastKeys, ATerminatingSignalRightAfterABurstKeepsEveryKey) {
    burstThenEnd([](testsupport::ProgramRun& run) { run.signal(SIGTERM); });
}

TEST_F(LastKeys, ClosingATabRightAfterABurstKeepsEveryKey) {
    const std::string a = base / "w/a.md", b = base / "w/b.md";
    auto run = startOn({{a, "# A\n"}, {b, "# B\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "B"; }, kProgramSettle)) << activeTitle();
    key("ctrl+End");
    const std::string typed = burst();
    const size_t from = run->lines().size();
    key("ctrl+w");
    // Once the tab is gone its page saves nothing more.
    bool again = false;
    ASSERT_TRUE(waitUntil([&] {
        if (!again && run->waitFor("did not save in time", 0, from)) {
            again = true;
            key("ctrl+w");
        }
        return activeTitle() == "A";
    }, kProgramStart)) << activeTitle();
    EXPECT_EQ(slurp(b), "# B\n" + typed);
    EXPECT_EQ(slurp(a), "# A\n");
    quit(*run);
}

// A quit from another process: the key that quits would end the repeats.
TEST_F(LastKeys, AKeyHeldDownDoesNotHoldUpAQuit) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    heldKeyThenEnd(*run, doc, [&] { action("quit"); }, [&] { return run->wait(0).has_value(); });
}

TEST_F(LastKeys, AKeyHeldDownDoesNotHoldUpATerminatingSignal) {
    const std::string doc = base / "w/doc.md";
    auto run = startOn({{doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    heldKeyThenEnd(*run, doc, [&] { run->signal(SIGTERM); }, [&] { return run->wait(0).has_value(); });
}

TEST_F(LastKeys, AKeyHeldDownDoesNotHoldUpClosingItsTab) {
    const std::string other = base / "w/other.md", doc = base / "w/doc.md";
    auto run = startOn({{other, "# Other\n"}, {doc, "# Doc\n"}});
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "Doc"; }, kProgramSettle)) << activeTitle();
    heldKeyThenEnd(*run, doc, [&] { action("close"); }, [&] { return activeTitle() == "Other"; });
    quit(*run);
}

}  // namespace
