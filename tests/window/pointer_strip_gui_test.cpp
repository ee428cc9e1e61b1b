// The window-drag band with real pointer presses (xdotool on the test's own
// X display): presses the band takes never reach the page; presses below it
// and in the page's hot rectangles do.
#include "tests/support/bridge_harness.h"
#include "tests/support/screen_click.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <string>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/x11/gdkx.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class PointerStripReal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
            GTEST_SKIP() << "needs an X display";
        win = openTestWindow(app, tmp.path());
        ASSERT_TRUE(win);
        ASSERT_TRUE(pageCall(*win,
                             "window.__downs = [];"
                             "document.addEventListener('mousedown', e => __downs.push([e.clientX, e.clientY]), true);"
                             "return 0;"));
    }

    // Presses at (x, y) of the web view, `count` times.
    void click(double x, double y, int count = 1) {
        ASSERT_TRUE(clickOnScreen(GTK_WIDGET(win->web()), x, y, count)) << x << ", " << y;
    }

    json downs() { return pageCall(*win, "return __downs;").value_or(json()); }

    // Waits until the page has seen n presses.
    bool pageSaw(size_t n) {
        return spinUntil([&] { return downs().size() >= n; }, std::chrono::seconds(10));
    }

    TempDir tmp;
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

TEST_F(PointerStripReal, BandTakesPressesThePageGetsTheRest) {
    win->hot.clear();
    click(300, 10);      // in the band: drags, the page hears nothing
    click(300, 10, 2);   // a double press there: zooms, still nothing
    click(300, 120);     // below it: the page's
    ASSERT_TRUE(pageSaw(1));
    EXPECT_EQ(downs(), json::parse("[[300, 120]]"));

    win->hot = {{250, 0, 100, 30}};
    click(300, 10);      // in a hot rectangle: the page's
    ASSERT_TRUE(pageSaw(2));
    EXPECT_EQ(downs()[1], json::parse("[300, 10]"));
}

}  // namespace
