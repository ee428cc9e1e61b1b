// The page's glyphs: PNG data URLs of the right pixel size, the program's
// own door drawn where its numbers say, names without an image left out and
// tried again, and the set the page gets with "init".
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "window/door.h"
#include "window/symbols.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

using namespace testsupport;

constexpr char kPrefix[] = "data:image/png;base64,";

// The PNG inside a data URL, decoded; null when it is not one.
platform::GRef<GdkPixbuf> decode(const std::string& url) {
    if (url.rfind(kPrefix, 0) != 0)
        return {};
    gsize len = 0;
    guchar* png = g_base64_decode(url.c_str() + sizeof kPrefix - 1, &len);
    auto loader = platform::GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    bool ok = gdk_pixbuf_loader_write(loader.get(), png, len, nullptr) && gdk_pixbuf_loader_close(loader.get(), nullptr);
    g_free(png);
    return ok ? platform::GRef<GdkPixbuf>::ref(gdk_pixbuf_loader_get_pixbuf(loader.get())) : nullptr;
}

// Alpha of the pixel at (x, y), and whether it is black where drawn.
int alphaAt(GdkPixbuf* p, int x, int y) {
    const guchar* px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
    return px[3];
}

bool inkIsBlack(GdkPixbuf* p) {
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), stride = gdk_pixbuf_get_rowstride(p);
    bool any = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* px = gdk_pixbuf_get_pixels(p) + y * stride + x * 4;
            if (px[3] == 0)
                continue;
            any = true;
            if (px[0] || px[1] || px[2])
                return false;
        }
    return any;
}

TEST(Icons, ThemeGlyphsAtThreePixelsPerPoint) {
    struct Case {
        const char* name;
        double size;
        int px;
    } cases[] = {{"pin", 15, 45}, {"folder", 15, 45}, {"magnifyingglass", 10.5, 32}};
    for (const auto& c : cases) {
        auto url = symbolDataURL(c.name, c.size);
        ASSERT_TRUE(url) << c.name;
        auto png = decode(*url);
        ASSERT_TRUE(png) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_width(png.get()), c.px) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_height(png.get()), c.px) << c.name;
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png.get()));
        EXPECT_TRUE(inkIsBlack(png.get())) << c.name;
        // Drawn once; the next request answers the same text.
        EXPECT_EQ(symbolDataURL(c.name, c.size), url);
    }
}

TEST(Icons, DoorsAreDrawnAtTheirOwnSize) {
    // Whatever size is asked, a door is its 16-point glyph at 3 pixels per
    // point; each knob lies where its door has it, and nowhere on the other.
    auto open = decode(symbolDataURL("door.open", 15).value_or(""));
    auto closed = decode(symbolDataURL("door.closed", 40).value_or(""));
    ASSERT_TRUE(open && closed);
    for (auto* p : {open.get(), closed.get()}) {
        EXPECT_EQ(gdk_pixbuf_get_width(p), 48);
        EXPECT_EQ(gdk_pixbuf_get_height(p), 48);
        EXPECT_TRUE(inkIsBlack(p));
        EXPECT_EQ(alphaAt(p, 0, 0), 0);
        EXPECT_GT(alphaAt(p, 40, 42), 200);  // on the threshold (y = 14 × 3)
        EXPECT_EQ(alphaAt(p, 40, 46), 0);    // below it
    }
    EXPECT_GT(alphaAt(open.get(), 21, 27), 200);    // open knob (7.1, 9)
    EXPECT_EQ(alphaAt(open.get(), 30, 25), 0);
    EXPECT_GT(alphaAt(closed.get(), 30, 25), 200);  // closed knob (9.9, 8.4)
    EXPECT_EQ(alphaAt(closed.get(), 21, 27), 0);

    auto texture = doorImage(false, 32, 2);
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture.get()), 64);
    EXPECT_EQ(gdk_texture_get_height(texture.get()), 64);
}

TEST(Icons, NamesWithoutAnImageAreTriedAgain) {
    EXPECT_FALSE(symbolDataURL("no.such.symbol", 15));
    EXPECT_FALSE(symbolDataURL("tray", 15));
    for (double size : {0.0, -3.0, 1e9})  // no glyph at a size nothing shows
        EXPECT_FALSE(symbolDataURL("pin", size)) << size;

    // The code glyph needs an icon the standard theme lacks: none at first,
    // and drawn as soon as the theme has one.
    const char* code = "chevron.left.forwardslash.chevron.right";
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    EXPECT_FALSE(symbolDataURL(code, 15));

    TempDir dir;
    writeFile(dir.path() + "/text-x-script-symbolic.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
              "<rect x='2' y='2' width='12' height='12' fill='#2e3436'/></svg>");
    gtk_icon_theme_add_search_path(theme, dir.path().c_str());
    auto url = symbolDataURL(code, 15);
    ASSERT_TRUE(url);
    auto png = decode(*url);
    ASSERT_TRUE(png);
    EXPECT_EQ(gdk_pixbuf_get_width(png.get()), 45);
    EXPECT_GT(alphaAt(png.get(), 22, 22), 200);
}

TEST(Icons, CacheKeys) {
    struct Case {
        double size;
        const char* key;
    } cases[] = {{15, "pin@15.0"}, {15.5, "pin@15.5"}, {0.1, "pin@0.1"}, {-2, "pin@-2.0"}, {1e21, "pin@1e+21"}};
    for (const auto& c : cases)
        EXPECT_EQ(symbolCacheKey("pin", c.size), c.key);
}

TEST(Icons, InitCarriesThePagesGlyphs) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
    auto reply = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(reply && reply->contains("icons"));
    const auto& icons = (*reply)["icons"];
    for (const char* name : {"door.closed", "door.open", "pin", "pin.fill", "folder", "doc.text", "book",
                             "exclamationmark.triangle", "sidebar.left", "xmark"}) {
        ASSERT_TRUE(icons.contains(name)) << name;
        EXPECT_EQ(icons[name], symbolDataURL(name, 15)) << name;
    }
    EXPECT_FALSE(icons.contains("tray"));
    for (const auto& [name, url] : icons.items())
        EXPECT_TRUE(decode(url.get<std::string>())) << name;
}

}  // namespace
