// A top-level window that holds one tab group of document windows: a tab bar
// (shown only with two or more tabs) over a tab view whose pages are the
// tabs (HostedTab; in the program, DocWins).
// It has no title bar: the pages reach to its top and carry its buttons.
// The window's own callbacks (close, becoming active, full screen) go to the
// selected tab. The host knows its tabs only as HostedTab; it destroys itself
// when its last tab is gone.
#pragma once

#include "window/frame.h"
#include "window/hosted_tab.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <optional>
#include <vector>

class HostWindow {
public:
    // A new, hidden host. app may be nullptr (tests without an application).
    static HostWindow& create(GtkApplication* app);
    // The host of a GTK window, or nullptr when it is none.
    static HostWindow* of(GtkWidget* widget);

    GtkWindow* window() const { return window_; }
    AdwTabView* tabView() const { return tabView_; }
    AdwTabBar* tabBar() const { return tabBar_; }
    // The selected tab, or nullptr.
    HostedTab* selected() const;
    // The tab shown by a tab page, or nullptr.
    static HostedTab* tabOf(AdwTabPage* page);
    // Marks `child` as the widget of `tab`, for the tab page that gets it
    // (nullptr: no longer).
    static void setTab(GtkWidget* child, HostedTab* tab);
    int tabCount() const;
    // The tabs, in tab order.
    std::vector<HostedTab*> tabs() const;

    // Shows the window and makes it the active one.
    void present();

    // Asks for the window to be minimised. Without a window manager nothing
    // happens on screen; the count of requests shows what was asked.
    void minimize();
    bool isMinimized() const;
    int minimizeRequests() const { return minimizeRequests_; }

    // Tells every tab when the window's frame differs from the last one seen.
    void frameMaybeChanged();

private:
    explicit HostWindow(GtkApplication* app);
    ~HostWindow();

    static gboolean onCloseRequest(GtkWindow*, gpointer self);
    static gboolean onClosePage(AdwTabView*, AdwTabPage* page, gpointer self);
    static void onPageDetached(AdwTabView*, AdwTabPage*, gint, gpointer self);
    static void onSelectedPage(GObject*, GParamSpec*, gpointer self);
    // The window became active, or another tab became its selected one.
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
    static void onFullscreenChanged(GObject*, GParamSpec*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static void onRealize(GtkWidget*, gpointer self);
    static void onMap(GtkWidget*, gpointer self);
    static void onSurfaceState(GObject*, GParamSpec*, gpointer window);
    static void onDefaultSize(GObject*, GParamSpec*, gpointer self);

    GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels
    // Held until the host goes, so that the tabs can still be closed when the
    // window has already let go of its children.
    AdwTabView* tabView_ = nullptr;
    AdwTabBar* tabBar_ = nullptr;
    int minimizeRequests_ = 0;
    bool wasMinimized_ = false;
    std::optional<Rect> lastFrame_;  // set once the window is mapped
};
