// Ink colours and the theme swatch cards, drawn on an image surface.
#include "look/ink.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using Pixel = std::array<int, 4>;  // r, g, b, a out of 255

struct Card {
    explicit Card(std::string_view id, bool selected, bool dark = false)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSwatchWidth, kSwatchHeight),
                  cairo_surface_destroy) {
        cairo_t* cr = cairo_create(surface.get());
        drawSwatchCard(cr, id, selected, dark);
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
    }
    // Unpremultiplied colour of the pixel at (x, y).
    Pixel at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        const int a = v >> 24;
        auto ch = [&](int shift) { return a ? int(((v >> shift) & 0xff) * 255 / a) : 0; };
        return {ch(16), ch(8), ch(0), a};
    }
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface;
};

constexpr Pixel kLightBg{255, 255, 255, 255};
constexpr Pixel kDarkBg{31, 32, 35, 255};

// The card lies 2.5 inside the swatch: card x in [2.5, 86.5), y in [2.5, 52.5).
int cardX(double fraction) { return int(2.5 + 84 * fraction); }

TEST(Ink, ColoursPerAppearance) {
    EXPECT_EQ(cssColor(inkColor(false)), "rgba(47,50,55,1)");
    EXPECT_EQ(cssColor(inkColor(true)), "rgba(230,231,234,1)");
    EXPECT_EQ(cssColor(inkSoftColor(false)), "rgba(47,50,55,0.42)");
    EXPECT_EQ(cssColor(inkSoftColor(true)), "rgba(230,231,234,0.55)");
}

TEST(Ink, PalettesPickOnlyDarkForDark) {
    EXPECT_EQ(Card("dark", false).at(80, 40), kDarkBg);
    for (const char* id : {"light", "sepia", ""})
        EXPECT_EQ(Card(id, false).at(80, 40), kLightBg) << id;
}

TEST(Ink, SystemIsSplitOnTheSlant) {
    const Card c("system", false);
    // Just inside the top edge the line stands at 62 % of the width, just
    // above the bottom edge at 38 %: sample a few pixels either side.
    const int top = 4, bottom = 50;
    EXPECT_EQ(c.at(cardX(0.58), top), kLightBg);
    EXPECT_EQ(c.at(cardX(0.66), top), kDarkBg);
    EXPECT_EQ(c.at(cardX(0.33), bottom), kLightBg);
    EXPECT_EQ(c.at(cardX(0.42), bottom), kDarkBg);
    // Left edge light, right edge dark, all the way down.
    EXPECT_EQ(c.at(cardX(0.05), 27), kLightBg);
    EXPECT_EQ(c.at(cardX(0.95), 27), kDarkBg);
}

TEST(Ink, OnlyTheSelectedCardHasARing) {
    // The ring runs along the swatch's outer edge, outside the card's margin.
    const int x = kSwatchWidth / 2, y = 0;
    for (bool dark : {false, true}) {
        const Pixel ring = Card("light", true, dark).at(x, y);
        const Rgba soft = inkSoftColor(dark);
        EXPECT_NEAR(ring[0], soft.r * 255, 2) << dark;
        EXPECT_NEAR(ring[1], soft.g * 255, 2) << dark;
        EXPECT_GT(ring[3], 100) << dark;
        EXPECT_LT(Card("light", false, dark).at(x, y)[3], 10) << dark;
    }
}

TEST(Ink, PageShowsHeadingAccentAndLines) {
    // The first muted line starts 11 in; nothing drawn left of it.
    const Card c("dark", false);
    bool accent = false;
    for (int x = 0; x < kSwatchWidth && !accent; ++x)
        for (int y = 0; y < kSwatchHeight && !accent; ++y)
            accent = c.at(x, y) == Pixel{192, 87, 94, 255};
    EXPECT_TRUE(accent);
    EXPECT_EQ(c.at(cardX(0) + 5, 35), kDarkBg);
}

}  // namespace
