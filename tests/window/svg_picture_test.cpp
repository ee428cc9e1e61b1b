// An SVG picture drawn as PNG for readers that take no SVG: at twice its own
// size within the width asked, its own size read as a web page reads it,
// and nothing it names fetched.
#include "platform/cairo_ptr.h"
#include "tests/support/temp_dir.h"
#include "window/svg_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

using namespace testsupport;

namespace {

struct Read {
    int width = 0, height = 0;
    std::uint32_t centre = 0;  // ARGB of the middle pixel
};

Read readPng(const std::string& png) {
    struct Source {
        const std::string& bytes;
        std::size_t at = 0;
    } source{png};
    platform::CairoSurfacePtr s(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* src = static_cast<Source*>(closure);
            if (src->bytes.size() - src->at < length)
                return CAIRO_STATUS_READ_ERROR;
            std::copy_n(src->bytes.data() + src->at, length, data);
            src->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source));
    Read r;
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return r;
    r.width = cairo_image_surface_get_width(s.get());
    r.height = cairo_image_surface_get_height(s.get());
    const auto* row = cairo_image_surface_get_data(s.get()) + (r.height / 2) * cairo_image_surface_get_stride(s.get());
    r.centre = reinterpret_cast<const std::uint32_t*>(row)[r.width / 2];
    return r;
}

std::string svg(const std::string& attributes, const std::string& inside = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + attributes +
           ">" + inside + "</svg>";
}

TEST(SvgPicture, DrawnAtTwiceItsOwnSizeWithinTheWidthAsked) {
    const std::string box = "<rect width=\"100%\" height=\"100%\" fill=\"#0000ff\"/>";
    struct Case {
        const char* what;
        std::string svg;
        int maxWidth;
        std::tuple<double, double, int, int> expected;  // own size, then the drawing's
        bool solid = true;  // its middle pixel wholly covered (not so in a drawing less than a pixel wide)
    };
    const Case cases[] = {
        {"width and height", svg("width=\"120\" height=\"60\"", box), 1200, {120, 60, 240, 120}},
        {"in inches", svg("width=\"2in\" height=\"1in\"", box), 1200, {192, 96, 384, 192}},
        {"a view box alone", svg("viewBox=\"0 0 300 100\"", box), 1200, {300, 100, 600, 200}},
        {"neither", svg("", box), 1200, {300, 150, 600, 300}},
        {"wider than asked", svg("width=\"1000\" height=\"500\"", box), 1200, {1000, 500, 1200, 600}},
        {"very tall", svg("width=\"10\" height=\"100000\"", box), 1200, {10, 100000, 1, 8192}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drawn = SvgPicture::draw(c.svg, c.maxWidth);
        ASSERT_TRUE(drawn);
        const Read r = readPng(drawn->png);
        EXPECT_EQ(std::make_tuple(drawn->width, drawn->height, r.width, r.height), c.expected);
        if (c.solid)
            EXPECT_EQ(r.centre, 0xff0000ffu);
        else
            EXPECT_NE(r.centre, 0u);
    }
    EXPECT_FALSE(SvgPicture::draw("<svg", 1200));
    EXPECT_FALSE(SvgPicture::draw("not a picture", 1200));
    EXPECT_FALSE(SvgPicture::draw("", 1200));
}

// A picture that names a file (or an address) is drawn without it: the
// export reads the picture the writer put in, nothing else on the machine.
TEST(SvgPicture, NothingItNamesIsFetched) {
    TempDir tmp;
    // A red 1 x 1 PNG on disk, beside where the picture might look for it.
    platform::CairoSurfacePtr red(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    *reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(red.get())) = 0xffff0000;
    cairo_surface_mark_dirty(red.get());
    ASSERT_EQ(cairo_surface_write_to_png(red.get(), (tmp / "red.png").c_str()), CAIRO_STATUS_SUCCESS);
    for (const std::string& href : {"file://" + tmp / "red.png", tmp / "red.png", std::string("red.png")}) {
        SCOPED_TRACE(href);
        auto drawn = SvgPicture::draw(
            svg("width=\"20\" height=\"20\"", "<image width=\"20\" height=\"20\" xlink:href=\"" + href + "\"/>"), 100);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(readPng(drawn->png).centre, 0u);
    }
}

}  // namespace
