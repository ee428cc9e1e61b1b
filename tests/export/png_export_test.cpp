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
        Picture picture(4, 4, blue);
        ASSERT_TRUE(picture.add(capture(c.cw, c.ch, c.opaqueFrom).get(), 0));
        auto png = picture.png();
        ASSERT_TRUE(png);
        const Decoded d = decode(*png);
        ASSERT_EQ(d.width, 4);
        ASSERT_EQ(d.height, 4);
        EXPECT_EQ(d.pixels[0], 0x0000ffu);       // background where the page is transparent
        EXPECT_EQ(d.pixels[3 * 4 + 3], 0xff0000u);  // the page where it is painted
    }
}

TEST(PngExportPicture, SlicesLieWhereTheyStandInTheDocument) {
    // A picture 4 pixels wide shows 860 CSS pixels in 4: a slice whose top
    // is 860 CSS pixels down lies 4 pixels down. The second slice is red
    // from its third row on; the first is transparent from its third row.
    Picture picture(4, 12, {0, 0, 1});
    ASSERT_TRUE(picture.add(capture(4, 4, 4).get(), 0));
    ASSERT_TRUE(picture.add(capture(8, 8, 4).get(), kWidth));
    // The last slice of a document lies over the one before where the view
    // could not scroll any further: it covers rows 6 to 9.
    ASSERT_TRUE(picture.add(capture(4, 4, 0).get(), kWidth * 1.5));
    auto png = picture.png();
    ASSERT_TRUE(png);
    const Decoded d = decode(*png);
    ASSERT_EQ(d.height, 12);
    const std::uint32_t rows[] = {0x0000ff, 0x0000ff, 0x0000ff, 0x0000ff, 0x0000ff, 0x0000ff,
                                  0xff0000, 0xff0000, 0xff0000, 0xff0000, 0x0000ff, 0x0000ff};
    for (int y = 0; y < 12; ++y)
        EXPECT_EQ(d.pixels[y * 4 + 1], rows[y]) << "row " << y;
}

// The pixels per metre a PNG's pHYs chunk names, or 0 without one.
std::uint32_t pixelsPerMetre(const std::string& png) {
    const auto at = png.find("pHYs");
    if (at == std::string::npos || at + 13 > png.size())
        return 0;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    const std::uint32_t x = byte(at + 4) << 24 | byte(at + 5) << 16 | byte(at + 6) << 8 | byte(at + 7);
    const std::uint32_t y = byte(at + 8) << 24 | byte(at + 9) << 16 | byte(at + 10) << 8 | byte(at + 11);
    EXPECT_EQ(x, y);
    EXPECT_EQ(png[at + 12], '\x01');  // metres
    return x;
}

TEST(PngExportPicture, TheFileRecordsItsScaleAsItsResolution) {
    // Twice the size: 144 pixels per inch; 1.5 times: 108.
    const std::pair<int, std::uint32_t> cases[] = {{1720, 5669}, {1290, 4252}};
    for (const auto& [width, perMetre] : cases) {
        SCOPED_TRACE(width);
        Picture picture(width, 3, {1, 1, 1});
        auto png = picture.png();
        ASSERT_TRUE(png);
        EXPECT_EQ(pixelsPerMetre(*png), perMetre);
        // Still a PNG every reader takes, and the chunk comes right after
        // the header, before the image data.
        EXPECT_EQ(decode(*png).width, width);
        EXPECT_LT(png->find("pHYs"), png->find("IDAT"));
    }
    EXPECT_FALSE(withResolution("not a png at all, not even close", 144));
}
