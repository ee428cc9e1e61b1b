// The flush before quitting: every page asked once, the continuation exactly
// once, at the last answer or at the time limit.
#include "app/flush_run.h"

#include <gtest/gtest.h>

namespace {

// Holds back the pages' answers: a request only stores its callback, so a test picks when and in
// what order to answer. The requests capture this, so the object must outlive them and not move.
struct Pages {
    std::vector<std::function<void()>> answers;
    std::vector<PageFlush> flushes(size_t n) {
        std::vector<PageFlush> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back([this](std::function<void()> answered) { answers.push_back(std::move(answered)); });
        return out;
    }
};

TEST(FlushRun, NoPageRunsTheContinuationAtOnce) {
    platform::ManualClock clock;
    int done = 0;
    runFlush({}, clock, 3.0, [&] { ++done; });
    EXPECT_EQ(done, 1);
    // No time limit may stay scheduled once the continuation has run.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(FlushRun, EndsAtTheLastAnswer) {
    platform::ManualClock clock;
    Pages pages;
    int done = 0;
    runFlush(pages.flushes(2), clock, 3.0, [&] { ++done; });
    ASSERT_EQ(pages.answers.size(), 2u);
    pages.answers[1]();
    pages.answers[1]();  // a repeated answer counts once
    EXPECT_EQ(done, 0);
    pages.answers[0]();
    EXPECT_EQ(done, 1);
    // Passes the 3 s limit: a timer that outlived the last answer would raise done to 2.
    clock.advance(5);
    EXPECT_EQ(done, 1);
}

TEST(FlushRun, APageThatNeverAnswersEndsTheWaitAtTheLimit) {
    platform::ManualClock clock;
    Pages pages;
    int done = 0;
    runFlush(pages.flushes(2), clock, 3.0, [&] { ++done; });
    pages.answers[0]();
    clock.advance(2.99);
    EXPECT_EQ(done, 0);
    // 2.99 + 0.02 = 3.01 s, just past the limit with one answer still out.
    clock.advance(0.02);
    EXPECT_EQ(done, 1);
    pages.answers[1]();  // late: changes nothing
    EXPECT_EQ(done, 1);
}

TEST(FlushRun, AnswersDuringTheRequestsDoNotEndItEarly) {
    platform::ManualClock clock;
    int asked = 0, done = 0;
    std::function<void()> late;
    std::vector<PageFlush> pages = {
        [&](std::function<void()> a) { ++asked; a(); },
        [&](std::function<void()> a) { ++asked; late = std::move(a); },
    };
    // Adds the pages asked so far: ending at the first page's immediate answer would give 1, while
    // 2 means a single run after both requests.
    runFlush(pages, clock, 3.0, [&] { done += asked; });
    EXPECT_EQ(done, 0);
    late();
    EXPECT_EQ(done, 2);
}

}  // namespace
