// The keys a writer typed just before a quit, a close or a terminating
// signal all reach the disk, however far the page lags behind them: the real
// program with its real editor page, a burst of real key presses, and at once
// the request that ends the page. A page still taking keys at its limit keeps
// the program (or the tab) once and says so; asked again, it goes.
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
        ASSERT_TRUE(testsupport::writeFile(doc, "# Doc\n"));
        auto run = start({doc});
        ASSERT_TRUE(run) << "the page never became editable";
        key("ctrl+End");
        const std::string typed = burst();
        endAskingAgainIfHeld(*run, [&] { end(*run); });
        EXPECT_EQ(slurp(doc), "# Doc\n" + typed);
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
    ASSERT_TRUE(testsupport::writeFile(a, "# A\n"));
    ASSERT_TRUE(testsupport::writeFile(b, "# B\n"));
    auto run = start({a, b});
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

}  // namespace
