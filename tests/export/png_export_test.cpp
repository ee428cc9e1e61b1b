// The long image's arithmetic: its scale, the height it lays out, and the
// background it is laid on.
#include "export/png_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PngExport;

TEST(PngExportSize, ScaleKeepsThePictureWithinThirtyThousandPixels) {
    const std::pair<double, double> cases[] = {
        {0.5, 2}, {1, 2}, {100, 2}, {15000, 2}, {20000, 1.5}, {60000, 0.5},
    };
    for (const auto& [height, scale] : cases) {
        SCOPED_TRACE(height);
        EXPECT_DOUBLE_EQ(scaleFor(height), scale);
        EXPECT_LE(std::floor(height * scaleFor(height)), kMaxPixels);
    }
    // 20000 CSS pixels tall: 1290 x 30000 pixels.
    EXPECT_EQ(std::floor(kWidth * scaleFor(20000)), 1290);
}

TEST(PngExportSize, HeightFallsBackTo1000AndIsAtLeast100) {
    EXPECT_EQ(heightFrom(std::nullopt), 1000);
    EXPECT_EQ(heightFrom(std::numeric_limits<double>::quiet_NaN()), 1000);
    EXPECT_EQ(heightFrom(40), 100);
    EXPECT_EQ(heightFrom(-5), 100);
    EXPECT_EQ(heightFrom(2345), 2345);
}

TEST(PngExportBackground, ReadsTheComputedColourAndTakesTransparencyOnWhite) {
    struct Case {
        std::optional<std::string> css;
        Rgb expected;
    };
    const Case cases[] = {
        {"rgb(250, 249, 246)", {250 / 255.0, 249 / 255.0, 246 / 255.0}},
        {"rgba(0, 0, 0, 0)", {1, 1, 1}},  // transparent: white, not black
        {"rgba(0, 0, 0, 0.5)", {0.5, 0.5, 0.5}},
        {"rgba(255, 0, 0, 1)", {1, 0, 0}},
        {"rgb(10 20 30 / 1)", {10 / 255.0, 20 / 255.0, 30 / 255.0}},
        {"transparent", {1, 1, 1}},
        {"rgb(1.2.3, 4, 5)", {1, 1, 1}},  // a piece with two points is no number
        {std::nullopt, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css.value_or("<none>"));
        const Rgb got = backgroundOf(c.css);
        EXPECT_NEAR(got.r, c.expected.r, 1e-9);
        EXPECT_NEAR(got.g, c.expected.g, 1e-9);
        EXPECT_NEAR(got.b, c.expected.b, 1e-9);
    }
}
