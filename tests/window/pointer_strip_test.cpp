// What a press in the window does: reach the page, drag the window, or
// maximise it.
#include "window/pointer_strip.h"

#include <gtest/gtest.h>

namespace {

TEST(PointerStrip, RectContainsItsTopLeftEdgesOnly) {
    Rect r{0, 0, 100, 30};
    EXPECT_TRUE(rectContains(r, 0, 0));
    EXPECT_TRUE(rectContains(r, 99.9, 29.9));
    EXPECT_FALSE(rectContains(r, 100, 30));
    EXPECT_FALSE(rectContains(r, 100, 10));
    EXPECT_FALSE(rectContains(r, 10, 30));
    EXPECT_FALSE(rectContains(r, -0.1, 10));
    EXPECT_FALSE(rectContains(Rect{5, 5, 0, 10}, 5, 6));  // no width, no inside
}

TEST(PointerStrip, Action) {
    const std::vector<Rect> none;
    const std::vector<Rect> hot{{0, 0, 100, 30}, {300, 4, 40, 20}};
    struct Case {
        const char* what;
        const std::vector<Rect>* hot;
        double strip, x, y, fromTop;
        int clicks;
        StripAction want;
    } cases[] = {
        {"single press 10 below the top", &none, 44, 200, 10, 10, 1, StripAction::Drag},
        {"press 50 below the top", &none, 44, 200, 50, 50, 1, StripAction::Page},
        {"double press in the band", &none, 44, 200, 10, 10, 2, StripAction::Zoom},
        {"triple press in the band", &none, 44, 200, 10, 10, 3, StripAction::Drag},
        {"on the band's lower edge", &none, 44, 200, 44, 44, 1, StripAction::Page},
        {"just above it", &none, 44, 200, 43.5, 43.5, 1, StripAction::Drag},
        {"in a hot rectangle", &hot, 44, 10, 10, 10, 1, StripAction::Page},
        {"double press in a hot rectangle", &hot, 44, 310, 10, 10, 2, StripAction::Page},
        {"on a hot rectangle's far corner", &hot, 44, 100, 30, 30, 1, StripAction::Drag},
        {"between hot rectangles", &hot, 44, 200, 10, 10, 1, StripAction::Drag},
        // The view starts below a tab bar: the band is measured from the
        // top of the window's content, not from the view.
        {"below a 34 high tab bar", &none, 44, 200, 5, 39, 1, StripAction::Drag},
        {"lower below the tab bar", &none, 44, 200, 12, 46, 1, StripAction::Page},
        {"no band at all", &none, 0, 200, 0, 0, 1, StripAction::Page},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripAction(*c.hot, c.strip, c.x, c.y, c.fromTop, c.clicks), c.want) << c.what;
}

}  // namespace
