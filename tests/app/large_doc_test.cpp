// The real program with its real editor page on a desktop of its own: a
// document over the size limit, brought back by the session beside an
// ordinary one, opens as a notice without being read, the ordinary one can be
// typed in, and the next start comes up as well; a large document opens
// whole and what is typed into it reaches the disk with the rest unchanged.
#include "store/docio.h"
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

using nlohmann::json;
using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::slurp;
using testsupport::waitUntil;

// The most memory the process ever held, in bytes (its VmHWM).
long long peakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

class LargeDocument : public testsupport::EditorProgram {};

TEST_F(LargeDocument, OverTheLimitOpensAsANoticeAndTheSessionStartsAgain) {
    const std::string w = base / "w", a = w + "/a.md", huge = w + "/huge.md";
    ASSERT_TRUE(testsupport::writeFile(a, "# Alpha\n\nA.\n"));
    // A gigabyte of zeros, as a file system makes it: sparse, no disk used.
    {
        int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1024ll * 1024 * 1024), 0);
        ::close(fd);
    }
    const json session = json::array({{{"selected", 1},
                                       {"tabs",
                                        {{{"path", huge}, {"folder", w}, {"sel", 0}, {"scroll", 0.0}},
                                         {{"path", a}, {"folder", w}, {"sel", 0}, {"scroll", 0.0}}}}}});
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       json({{"session", session}, {"prefs", {{"benchmark", true}}}}).dump()));

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        auto run = start({"--folder", w});
        ASSERT_TRUE(run) << "the ordinary document never became editable";
        // The first start shows the notice in the refused tab, which then
        // holds no document and leaves the session; the next start is a
        // plain one.
        if (launch == 1)
            EXPECT_TRUE(run->waitFor("JS: not opened: " + huge + ": too large to open", kProgramStart))
                << "no notice for the document over the limit";
        // Nothing of it was read: the program never held a gigabyte.
        EXPECT_LT(peakMemory(run->pid()), 1024ll * 1024 * 1024);
        // The ordinary tab goes on as ever.
        key("ctrl+End");
        type("b");
        EXPECT_TRUE(waitUntil([&] { return slurp(a).size() == 12u + launch; }, kProgramSettle)) << slurp(a);
        quit(*run);
    }
    EXPECT_EQ(slurp(a), "# Alpha\n\nA.\nbb");
}

// Larger than one piece of the reading and than the size from which the
// editor parses only around the view, with characters of every width: it
// comes to the page in pieces, saves send only what changed, and the file
// on disk must still be the whole text, byte for byte.
TEST_F(LargeDocument, TypingInALargeDocumentReachesTheDiskWithTheRestUnchanged) {
    const std::string w = base / "w", big = w + "/big.md";
    std::string text = "# A long manuscript\n\n";
    for (int n = 0; text.size() < 9'000'000; ++n)
        text += "Paragraph " + std::to_string(n) + ": caf\u00e9, \u4e2d\u6587, \U0001F600 and *more* words.\n\n";
    text += "The end.";
    ASSERT_TRUE(testsupport::writeFile(big, text));
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       json({{"prefs", {{"benchmark", true}}}}).dump()));
    auto run = start({"--folder", w, "--open", big});
    ASSERT_TRUE(run) << "the large document never became editable";
    key("ctrl+End");
    type(" One");
    ASSERT_TRUE(waitUntil([&] { return slurp(big).size() == text.size() + 4; }, kProgramSettle)) << "not saved";
    key("ctrl+Home");
    key("End");
    type("!");
    const std::string expect = "# A long manuscript!\n\n" + text.substr(21) + " One";
    EXPECT_TRUE(waitUntil([&] { return slurp(big) == expect; }, kProgramSettle))
        << "the disk holds something else: " << slurp(big).size() << " bytes, not " << expect.size();
    quit(*run);
    EXPECT_EQ(slurp(big), expect);
}

}  // namespace
