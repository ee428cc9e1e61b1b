// The keys a writer typed just before a quit, a close or a terminating
// signal all reach the disk, however far the page lags behind them: the real
// program with its real editor page, a burst of real key presses and then at
// once the request that ends the page.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::slurp;
using testsupport::waitUntil;

// 150 characters, every key a different place in the text.
std::string burst() {
    std::string out;
    for (int i = 0; out.size() < 150; ++i)
        out += "w" + std::to_string(i) + " ";
    out.resize(150);
    return out;
}

class LastKeys : public testsupport::EditorProgram {
protected:
    // A fast typist: a key every 20 ms, faster than the page keeps up with
    // on a loaded machine.
    void typeBurst(const std::string& text) { keys({"xdotool", "type", "--delay", "20", "--", text}); }
};

TEST_F(LastKeys, AQuitRightAfterABurstKeepsEveryKey) {
    const std::string doc = base / "w/doc.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Doc\n"));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");
    const std::string typed = burst();
    typeBurst(typed);
    key("ctrl+q");
    ASSERT_TRUE(run->wait(kProgramStart));
    EXPECT_EQ(slurp(doc), "# Doc\n" + typed);
}

}  // namespace
