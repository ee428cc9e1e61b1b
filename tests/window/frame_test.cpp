// Window frames: the default frame, the problems of a stored frame, and the
// text form the session keeps.
#include "window/frame.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Frame, DefaultFrames) {
    EXPECT_EQ(defaultWindowFrame({0, 0, 1440, 875}), (Rect{160, 48, 1120, 780}));
    EXPECT_EQ(defaultWindowFrame({0, 0, 1440, 900}), (Rect{160, 60, 1120, 780}));
    EXPECT_EQ(defaultWindowFrame({0, 0, 800, 600}), (Rect{40, 30, 720, 540}));
    EXPECT_EQ(defaultWindowFrame({0, 0, 500, 400}), (Rect{0, 0, 500, 400}));
    // Halves round away from zero, also left of the primary screen.
    EXPECT_EQ(defaultWindowFrame({-1441, 0, 1441, 900}).x, -1281);
}

TEST(Frame, ProblemsInOrder) {
    const std::vector<Rect> one = {{0, 0, 1440, 900}};
    struct Case {
        std::optional<Rect> f;
        std::vector<Rect> screens;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, "missing"},
        {Rect{0, 0, 559, 500}, one, "too small"},
        {Rect{0, 0, 560, 420}, one, std::nullopt},
        {Rect{0, 0, 600, 500}, {}, "off-screen"},
        {Rect{1140, 0, 1200, 800}, one, std::nullopt},  // 300 of 1200 wide: exactly a quarter
        {Rect{1141, 0, 1200, 800}, one, "off-screen"},
        {Rect{0, 0, 1440, 900}, one, "screen-sized"},
        {Rect{7, 4, 1426, 891}, one, "screen-sized"},
        {Rect{72, 45, 1296, 810}, one, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(savedFrameProblem(cases[i].f, cases[i].screens), cases[i].problem) << i;
    }
}

TEST(Frame, ATieKeepsTheEarlierScreen) {
    // The frame lies half on each screen: 950 x 1000 on either. Against the
    // small screen that is 95 % of it, against the large one far less.
    const Rect small{0, 0, 1000, 1000}, large{1000, 0, 2000, 1000};
    const Rect f{50, 0, 1900, 1000};
    EXPECT_EQ(savedFrameProblem(f, {small, large}), "screen-sized");
    EXPECT_EQ(savedFrameProblem(f, {large, small}), std::nullopt);
}

TEST(Frame, ResolveUsesTheFirstTouchedScreenOrTheFallback) {
    const std::vector<Rect> two = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    struct Case {
        Rect saved;
        Rect fallback;
        const char* how;
        std::optional<Rect> screen;  // whose default frame it gets
    } cases[] = {
        {{100, 100, 800, 600}, two[0], "saved", std::nullopt},
        {{0, 0, 3360, 1080}, two[1], "default (saved screen-sized)", two[0]},
        {{5000, 0, 800, 600}, two[1], "default (saved off-screen)", two[1]},
        // Mostly off both screens but touching the second: the default lands there.
        {{3300, 900, 800, 600}, two[0], "default (saved off-screen)", two[1]},
        {{1500, 10, 400, 300}, two[0], "default (saved too small)", two[1]},
    };
    for (const auto& c : cases) {
        auto got = resolveWindowFrame(c.saved, two, c.fallback);
        EXPECT_EQ(got.second, c.how) << rectText(c.saved);
        if (c.screen) {
            EXPECT_EQ(got.first, defaultWindowFrame(*c.screen)) << rectText(c.saved);
        }
    }
    auto none = resolveWindowFrame(std::nullopt, {}, Rect{0, 0, 1440, 900});
    EXPECT_EQ(none.second, "default (saved missing)");
    EXPECT_EQ(rectText(none.first), "{{160, 60}, {1120, 780}}");
}

TEST(Frame, TextFormReadsLeniently) {
    EXPECT_EQ(rectText({160.5, -3, 1120, 780}), "{{160.5, -3}, {1120, 780}}");
    EXPECT_EQ(rectFromText("{{160.5, -3}, {1120, 780}}"), (Rect{160.5, -3, 1120, 780}));
    EXPECT_EQ(rectFromText("{{1, 2}, {3"), (Rect{1, 2, 3, 0}));
    EXPECT_EQ(rectFromText("nonsense"), (Rect{}));
    EXPECT_EQ(savedFrameProblem(rectFromText("nonsense"), {{0, 0, 1440, 900}}), "too small");
}

}  // namespace
