// What a document's history keeps of the page's saves: no snapshot per
// save, but the text as it stood before any later edit: what the disk held
// before a run of saves began, and what the run left once the throttle's
// time has passed. The throttle is a few seconds in this process.
#include "store/docio.h"
#include "store/fileio.h"
#include "store/history.h"
#include "tests/support/history_texts.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace testsupport;
using nlohmann::json;

// Read once per process, so set before anything asks.
const bool kThrottleSet = [] { return setenv("OQ_HISTORY_THROTTLE", "8", 1) == 0; }();

void age(const std::string& path, int secondsAgo) {
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - secondsAgo;
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class SaveHistory : public WindowTest {
protected:
    // Saves as the page does, with the stamp it last saw; the reply's.
    json save(const std::string& path, const std::string& text) {
        json r = ask(json({{"cmd", "write"},
                           {"path", path},
                           {"text", text},
                           {"base", DocIO::stampValue(DocIO::stamp(path))}})
                         .dump());
        EXPECT_TRUE(r.is_object() && r.contains("stamp")) << r.dump();
        return r;
    }

    bool newestIs(const std::string& path, const std::string& text) {
        return spinUntil([&] {
            const auto kept = historyTexts(path);
            return !kept.empty() && kept.front() == text;
        }, 60s);
    }
};

TEST_F(SaveHistory, TheTextBeforeALaterEditIsAVersionButNotEverySave) {
    ASSERT_TRUE(kThrottleSet);
    ASSERT_EQ(FS::historyThrottle(), 8);
    const std::string path = tmp / "chapter.md";
    writeFile(path, "left by an earlier run\n");
    age(path, 3600);

    // A run of saves, as typing makes them: what the disk held before is
    // kept, and none of the saves themselves.
    save(path, "eleven");
    save(path, "eleven, and");
    save(path, "eleven, and more");
    EXPECT_EQ(historyTexts(path), std::vector<std::string>{"left by an earlier run\n"});
    // The run ends: once the throttle's time has passed, its last text is
    // a version.
    EXPECT_TRUE(newestIs(path, "eleven, and more")) << testing::PrintToString(historyTexts(path));
    EXPECT_EQ(historyTexts(path), (std::vector<std::string>{"eleven, and more", "left by an earlier run\n"}));

    // Much later, one word changes: the finished text is already there, and
    // the new one follows the same way.
    save(path, "twelve, and more");
    EXPECT_EQ(historyTexts(path).size(), 2u);
    EXPECT_TRUE(newestIs(path, "twelve, and more")) << testing::PrintToString(historyTexts(path));
    EXPECT_EQ(historyTexts(path).size(), 3u);
}

// A run of the program that was killed, or another program, left text on
// disk that no snapshot holds: the first save over it keeps it first.
TEST_F(SaveHistory, TextLeftOnDiskIsKeptBeforeTheFirstSaveOverIt) {
    ASSERT_TRUE(kThrottleSet);
    const std::string path = tmp / "book.md";
    writeFile(path, "v1");
    FS::historyQueue().sync([&] { FS::writeSnapshot(path, "v1", true, std::time(nullptr) - 7200.0); });
    writeFile(path, "v2, typed before the program was killed");
    age(path, 3600);
    save(path, "v3");
    const auto kept = historyTexts(path);
    EXPECT_EQ(kept, (std::vector<std::string>{"v2, typed before the program was killed", "v1"}));
}

}  // namespace
