// The long image's arithmetic and picture: its scale, the height it lays
// out, the background it is laid on and how the capture lies on it.
#include "export/png_export.h"
#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

namespace {

// A capture of `w` x `h` pixels: transparent above `opaqueFrom`, red below.
platform::GRef<GdkTexture> capture(int w, int h, int opaqueFrom) {
    std::string rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba += y < opaqueFrom ? std::string(4, '\0') : std::string("\xff\x00\x00\xff", 4);
    auto bytes = platform::GRef<GBytes>::adopt(g_bytes_new(rgba.data(), rgba.size()));
    return platform::GRef<GdkTexture>::adopt(
        gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes.get(), static_cast<gsize>(w) * 4));
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

Decoded decode(const std::string& png) {
    struct Reader {
        const std::string* bytes;
        std::size_t at = 0;
    } reader{&png};
    platform::CairoSurfacePtr s(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->bytes->size() - r->at < length)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader));
    Decoded d;
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return d;
    d.width = cairo_image_surface_get_width(s.get());
    d.height = cairo_image_surface_get_height(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            d.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff);
    return d;
}

}  // namespace

TEST(PngExportPicture, TheCaptureLiesOnTheBackgroundCutToTheDocument) {
    const Rgb blue{0, 0, 1};
    struct Case {
        const char* what;
        int cw, ch, opaqueFrom;
    };
    // 4 x 4 pixels: the top two rows transparent, the rest red; a capture
    // taller than the document (the view's height) is cut, one at twice the
    // size (a scaled display) is brought down.
    const Case cases[] = {{"same size", 4, 4, 2}, {"taller capture", 4, 9, 2}, {"twice the size", 8, 8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto png = picturePNG(capture(c.cw, c.ch, c.opaqueFrom).get(), 4, 4, blue);
        ASSERT_TRUE(png);
        const Decoded d = decode(*png);
        ASSERT_EQ(d.width, 4);
        ASSERT_EQ(d.height, 4);
        EXPECT_EQ(d.pixels[0], 0x0000ffu);       // background where the page is transparent
        EXPECT_EQ(d.pixels[3 * 4 + 3], 0xff0000u);  // the page where it is painted
    }
}
