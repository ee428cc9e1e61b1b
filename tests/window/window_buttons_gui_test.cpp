// The window's buttons over the page in a real window: the position the page
// is given is the one of the laid-out buttons, a new decoration layout reaches
// a ready page once, full screen keeps the last position, and the buttons
// take presses without taking the page's keyboard.
#include "tests/support/bridge_harness.h"
#include "tests/support/screen_click.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/x11/gdkx.h>

namespace {

using namespace testsupport;
using nlohmann::json;

GtkWidget* findControls(GtkWidget* widget, GtkPackType side) {
    if (GTK_IS_WINDOW_CONTROLS(widget))
        return gtk_window_controls_get_side(GTK_WINDOW_CONTROLS(widget)) == side ? widget : nullptr;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findControls(c, side))
            return found;
    return nullptr;
}

std::vector<GtkWidget*> buttonsOf(GtkWidget* controls) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(controls); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_BUTTON(c) && gtk_widget_get_visible(c))
            out.push_back(c);
    return out;
}

graphene_rect_t boundsIn(GtkWidget* w, GtkWidget* in) {
    graphene_rect_t r{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, in, &r));
    return r;
}

void setLayout(const char* layout) {
    g_object_set(gtk_settings_get_default(), "gtk-decoration-layout", layout, nullptr);
}

class WindowButtons : public ::testing::Test {
protected:
    void SetUp() override {
        char* layout = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &layout, nullptr);
        savedLayout_ = layout ? layout : "";
        g_free(layout);
    }
    void TearDown() override { setLayout(savedLayout_.c_str()); }

    std::shared_ptr<DocWin> openWindow(bool ready) {
        auto w = openTestWindow(app, tmp.path());
        if (w && ready) {
            pageCall(*w, "oq.post({cmd: 'ready'}); return true;");
            settle(*w);
            EXPECT_TRUE(w->ready);
        }
        return w;
    }

    GtkWidget* side(DocWin& w, GtkPackType s) { return findControls(gtk_widget_get_parent(GTK_WIDGET(w.web())), s); }

    // Waits until both sides show the buttons of the current layout with
    // their sizes, then spins on a little so that what follows the layout
    // (the window's own check) has run too. Mapping under a window manager
    // took over 10 s while eight web views started beside this test, hence
    // the wide bound.
    bool laidOut(DocWin& w) {
        bool ok = spinUntil([&] {
            for (GtkPackType s : {GTK_PACK_START, GTK_PACK_END}) {
                GtkWidget* c = side(w, s);
                if (!c || !gtk_widget_get_mapped(c))
                    return false;
                auto buttons = buttonsOf(c);
                double sum = 0;
                for (GtkWidget* b : buttons) {
                    if (gtk_widget_get_width(b) <= 0)
                        return false;
                    sum += gtk_widget_get_width(b);
                }
                if (gtk_widget_get_width(c) < sum || (buttons.empty() && gtk_widget_get_width(c) != 0))
                    return false;
            }
            return true;
        }, std::chrono::seconds(40));
        settle(w);
        return ok;
    }

    // [x, y] as read off the buttons themselves: the right edge of the last
    // start-side button (0 with none), the middle of the first button.
    std::array<double, 2> expected(DocWin& w, double keepY) {
        GtkWidget* web = GTK_WIDGET(w.web());
        auto start = buttonsOf(side(w, GTK_PACK_START));
        auto end = buttonsOf(side(w, GTK_PACK_END));
        if (!start.empty()) {
            graphene_rect_t last = boundsIn(start.back(), web), first = boundsIn(start.front(), web);
            return {last.origin.x + last.size.width, first.origin.y + first.size.height / 2};
        }
        if (!end.empty()) {
            graphene_rect_t first = boundsIn(end.front(), web);
            return {0, first.origin.y + first.size.height / 2};
        }
        return {0, keepY};
    }

    static json tl(const std::array<double, 2>& v) { return json::array({v[0], v[1]}); }

    // The position the page was given is the measured one (up to the float
    // noise of widget geometry).
    static void expectAt(const json& got, const std::array<double, 2>& want) {
        ASSERT_TRUE(got.is_array() && got.size() == 2 && got[0].is_number() && got[1].is_number()) << got;
        EXPECT_NEAR(got[0].get<double>(), want[0], 0.01) << got;
        EXPECT_NEAR(got[1].get<double>(), want[1], 0.01) << got;
    }

    TempDir tmp;
    FakeAppDelegate app;

private:
    std::string savedLayout_;
};

TEST_F(WindowButtons, InitReportsTheLaidOutButtons) {
    auto win = openWindow(false);
    ASSERT_TRUE(win);
    struct Case {
        const char* layout;
        bool startButtons;
    } cases[] = {
        {"close,minimize,maximize:", true},  // all three at the start
        {"appmenu:close", false},            // GNOME's default: a lone close button at the end
        {"close:maximize", true},            // both sides
        {":", false},                        // none at all: the height stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const double y0 = win->lights[1];
        setLayout(c.layout);
        ASSERT_TRUE(laidOut(*win));
        const auto want = expected(*win, y0);
        EXPECT_EQ(want[0] > 0, c.startButtons);
        auto r = request(*win, "{cmd: 'init'}");
        ASSERT_TRUE(r);
        expectAt((*r)["tl"], want);
        EXPECT_EQ((*r)["tabBottom"], 0);
        EXPECT_EQ(win->strip, 2 * (*r)["tl"][1].get<double>() + 6);
    }
}

TEST_F(WindowButtons, ASecondTabMeasuresTheSameBelowTheTabBar) {
    setLayout("close,minimize,maximize:");
    auto first = openWindow(false);
    ASSERT_TRUE(first);
    auto second = DocWin::create(app, tmp.path(), std::nullopt, true, std::nullopt);
    app.wins.push_back(second);
    second->attachTo(*first->host());
    ASSERT_TRUE(waitForLoad(*second));
    ASSERT_TRUE(laidOut(*second));
    GtkWidget* bar = GTK_WIDGET(first->host()->tabBar());
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(bar) && gtk_widget_get_height(bar) > 0; }));

    // The page starts below the tab bar and leaves nothing free for it.
    graphene_rect_t page = boundsIn(GTK_WIDGET(second->web()), GTK_WIDGET(first->host()->window()));
    graphene_rect_t tabs = boundsIn(bar, GTK_WIDGET(first->host()->window()));
    EXPECT_GE(page.origin.y, tabs.origin.y + tabs.size.height);
    auto r = request(*second, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tabBottom"], 0);
    expectAt((*r)["tl"], expected(*second, 0));
    EXPECT_EQ(second->tabBarHeight(), 0);
}

TEST_F(WindowButtons, ANewLayoutReachesAReadyPageOnce) {
    setLayout("appmenu:close");
    auto win = openWindow(true);
    ASSERT_TRUE(win);
    ASSERT_TRUE(laidOut(*win));
    ASSERT_TRUE(request(*win, "{cmd: 'init'}"));
    pageCall(*win, "__calls.length = 0; return true;");

    setLayout("close,minimize,maximize:");
    ASSERT_TRUE(laidOut(*win));
    const auto want = expected(*win, 0);
    ASSERT_GT(want[0], 0);
    ASSERT_TRUE(spinUntil([&] { return !pageCalls(*win, "setFull").empty(); }, std::chrono::seconds(10)));
    // Further layout passes (a new window size) find nothing new to tell.
    gtk_window_set_default_size(win->host()->window(), 900, 640);
    spinUntil([] { return false; }, std::chrono::milliseconds(400));
    settle(*win);
    auto calls = pageCalls(*win, "setFull");
    ASSERT_EQ(calls.size(), 1u) << calls;
    EXPECT_EQ(calls[0]["args"][0], false);
    expectAt(calls[0]["args"][1], want);
    EXPECT_EQ(calls[0]["args"][2], 0);
    EXPECT_EQ(win->strip, 2 * win->lights[1] + 6);
    EXPECT_EQ(json(win->lights), calls[0]["args"][1]);
}

TEST_F(WindowButtons, PressingAButtonLeavesThePageItsKeyboard) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        GTEST_SKIP() << "needs an X display";
    setLayout("close,minimize,maximize:");
    auto win = openWindow(true);
    ASSERT_TRUE(win);
    ASSERT_TRUE(laidOut(*win));
    // The page refuses to close, so the window stays after the press.
    ASSERT_TRUE(pageCall(*win,
                         "oq.flushBehaviour = {mode: 'answer', value: false};"
                         "window.__downs = 0; document.addEventListener('mousedown', () => __downs++, true);"
                         "return 0;"));
    GtkWidget* web = GTK_WIDGET(win->web());
    gtk_widget_grab_focus(web);
    ASSERT_TRUE(gtk_widget_is_focus(web));

    // The middle of the close button, on the screen.
    GtkWidget* close = buttonsOf(side(*win, GTK_PACK_START)).front();
    ASSERT_TRUE(clickOnScreen(close, gtk_widget_get_width(close) / 2.0, gtk_widget_get_height(close) / 2.0));

    // The press closes through the window's own close request: the page is
    // asked to flush, never sees the press, and keeps the keyboard.
    ASSERT_TRUE(spinUntil([&] { return pageCalls(*win, "flush").size() == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(spinUntil([&] { return !win->closing; }, std::chrono::seconds(10)));
    EXPECT_TRUE(win->isOpen());
    EXPECT_EQ(pageCall(*win, "return __downs;"), json(0));
    EXPECT_TRUE(gtk_widget_is_focus(web));
}

TEST_F(WindowButtons, PresentationFadesThemAndTheLightsKeepThem) {
    setLayout("close,minimize,maximize:");
    auto win = openWindow(true);
    ASSERT_TRUE(win);
    ASSERT_TRUE(laidOut(*win));
    GtkWidget* start = side(*win, GTK_PACK_START);
    GtkWidget* end = side(*win, GTK_PACK_END);
    auto opacities = [&](double v) {
        return spinUntil([&] { return gtk_widget_get_opacity(start) == v && gtk_widget_get_opacity(end) == v; },
                         std::chrono::seconds(5));
    };
    struct Case {
        const char* body;
        double opacity;
    } cases[] = {
        {"{cmd: 'present', on: true}", 0},
        {"{cmd: 'present', on: true, lights: true}", 1},
        {"{cmd: 'present', on: true}", 0},
        {"{cmd: 'present', on: false}", 1},
    };
    for (const auto& c : cases) {
        pageCall(*win, std::string("oq.post(") + c.body + "); return true;");
        EXPECT_TRUE(opacities(c.opacity)) << c.body;
    }
}

// A window manager of its own on the test's display, for a real full screen.
class WindowManager {
public:
    WindowManager() {
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display))
            return;
        const char* argv[] = {"openbox", nullptr};
        GPid pid = 0;
        if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                           GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                       G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, &pid, nullptr))
            return;
        pid_ = pid;
        Display* dpy = gdk_x11_display_get_xdisplay(display);
        Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        running_ = spinUntil([&] {
            Atom type;
            int format;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type,
                                            &format, &n, &after, &data) == Success &&
                         n > 0;
            if (data)
                XFree(data);
            return found;
        }, std::chrono::seconds(10));
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    bool running() const { return running_; }

private:
    GPid pid_ = 0;
    bool running_ = false;
};

TEST_F(WindowButtons, FullScreenKeepsTheLastPositionAndHidesThem) {
    WindowManager wm;
    if (!wm.running())
        GTEST_SKIP() << "needs an X display and openbox";
    setLayout("appmenu:close");
    auto win = openWindow(true);
    ASSERT_TRUE(win);
    ASSERT_TRUE(laidOut(*win));
    ASSERT_TRUE(request(*win, "{cmd: 'init'}"));
    const auto before = win->lights;
    const double stripBefore = win->strip;

    win->setFullScreen(true);
    ASSERT_TRUE(spinUntil([&] { return win->isFullScreen(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(gtk_widget_get_visible(side(*win, GTK_PACK_START)));
    EXPECT_FALSE(gtk_widget_get_visible(side(*win, GTK_PACK_END)));
    // A new layout in full screen changes nothing the page is told.
    setLayout("close,minimize,maximize:");
    spinUntil([] { return false; }, std::chrono::milliseconds(400));
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tl"], tl(before));
    EXPECT_EQ((*r)["full"], true);
    EXPECT_EQ(win->strip, stripBefore);
    EXPECT_EQ(pageCalls(*win, "setFull"), json::parse(R"([{"fn":"setFull","args":[true]}])"));

    // Back from full screen the page ends up with the new layout's position.
    win->setFullScreen(false);
    ASSERT_TRUE(spinUntil([&] { return !win->isFullScreen(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(laidOut(*win));
    const auto want = expected(*win, 0);
    ASSERT_GT(want[0], 0);
    ASSERT_TRUE(spinUntil([&] { return win->lights[0] > 0; }, std::chrono::seconds(10)));
    settle(*win);
    auto calls = pageCalls(*win, "setFull");
    ASSERT_GE(calls.size(), 2u) << calls;
    EXPECT_EQ(calls.back()["args"][0], false);
    expectAt(calls.back()["args"][1], want);
}

}  // namespace

namespace {

GtkWidget* findMenuButton(GtkWidget* widget) {
    if (GTK_IS_MENU_BUTTON(widget))
        return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findMenuButton(c))
            return found;
    return nullptr;
}

// The page keeps this much of its top strip clear at the right end
// (page/src/main.css, --end-x).
constexpr double kPageEndMargin = 168;

TEST_F(WindowButtons, TheMenuButtonSitsLevelInsideTheEndButtonsWithinThePagesMargin) {
    GMenu* menu = g_menu_new();
    setMainMenuModel(G_MENU_MODEL(menu));
    g_object_unref(menu);
    // The widest end side: all three buttons there.
    setLayout(":minimize,maximize,close");
    auto win = openWindow(false);
    setMainMenuModel(nullptr);
    ASSERT_TRUE(win);
    ASSERT_TRUE(laidOut(*win));
    GtkWidget* web = GTK_WIDGET(win->web());
    GtkWidget* button = findMenuButton(gtk_widget_get_parent(web));
    ASSERT_TRUE(button);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(button) && gtk_widget_get_width(button) > 0; },
                          std::chrono::seconds(10)));
    EXPECT_TRUE(gtk_menu_button_get_primary(GTK_MENU_BUTTON(button))) << "F10 would not open it";
    const graphene_rect_t b = boundsIn(button, web);
    const auto end = buttonsOf(side(*win, GTK_PACK_END));
    ASSERT_EQ(end.size(), 3u);
    const graphene_rect_t first = boundsIn(end.front(), web);
    EXPECT_LE(b.origin.x + b.size.width, first.origin.x);
    EXPECT_NEAR(b.origin.y + b.size.height / 2, first.origin.y + first.size.height / 2, 1.0);
    EXPECT_LE(gtk_widget_get_width(web) - b.origin.x, kPageEndMargin) << "the button covers the page's own controls";

    // Hidden and shown with the window's buttons (full screen).
    showWindowButtons(::WindowButtons{side(*win, GTK_PACK_START), side(*win, GTK_PACK_END), button,
                                    gtk_widget_get_parent(button)},
                      false);
    EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(button)));
}

}  // namespace
