#include "window/host_window.h"

#include "platform/timeline.h"
#include "window/host_frame.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <vector>

namespace {
constexpr char kHostKey[] = "noravi-host";
constexpr char kTabKey[] = "noravi-tab";
}  // namespace

HostWindow& HostWindow::create(GtkApplication* app) {
    return *new HostWindow(app);
}

HostWindow::HostWindow(GtkApplication* app) {
    // A window without a title bar: the page reaches to its top edge, and
    // each page carries the window's buttons itself (window_buttons.h). The
    // window still draws its own frame, so it keeps its resize edges and
    // shadow.
    GtkWidget* w = app ? adw_application_window_new(app)
                       : GTK_WIDGET(g_object_new(ADW_TYPE_APPLICATION_WINDOW, nullptr));
    window_ = GTK_WINDOW(w);
    gtk_window_set_title(window_, "noravi");
    gtk_window_set_default_size(window_, 1180, 780);
    gtk_widget_set_size_request(w, 560, 420);

    tabView_ = ADW_TAB_VIEW(g_object_ref_sink(adw_tab_view_new()));
    // Ctrl+Home, Ctrl+End and their Shift forms move and select in the text;
    // the tab view keeps only the tab shortcuts editing has no use for.
    adw_tab_view_set_shortcuts(
        tabView_, AdwTabViewShortcuts(ADW_TAB_VIEW_SHORTCUT_ALL_SHORTCUTS & ~(ADW_TAB_VIEW_SHORTCUT_CONTROL_HOME |
                                                                               ADW_TAB_VIEW_SHORTCUT_CONTROL_END |
                                                                               ADW_TAB_VIEW_SHORTCUT_CONTROL_SHIFT_HOME |
                                                                               ADW_TAB_VIEW_SHORTCUT_CONTROL_SHIFT_END)));
    tabBar_ = adw_tab_bar_new();
    adw_tab_bar_set_view(tabBar_, tabView_);
    adw_tab_bar_set_autohide(tabBar_, TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(tabView_), TRUE);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(tabBar_));
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(tabView_));
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(w), box);

    g_object_set_data(G_OBJECT(w), kHostKey, this);
    g_signal_connect(w, "close-request", G_CALLBACK(onCloseRequest), this);
    g_signal_connect(w, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(w, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(w, "notify::fullscreened", G_CALLBACK(onFullscreenChanged), this);
    g_signal_connect(w, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(w, "map", G_CALLBACK(onMap), this);
    g_signal_connect(w, "notify::default-width", G_CALLBACK(onDefaultSize), this);
    g_signal_connect(w, "notify::default-height", G_CALLBACK(onDefaultSize), this);
    g_signal_connect(tabView_, "close-page", G_CALLBACK(onClosePage), this);
    g_signal_connect(tabView_, "page-detached", G_CALLBACK(onPageDetached), this);
    // Another tab in front of the active window is another current document.
    g_signal_connect(tabView_, "notify::selected-page", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(tabView_, "notify::selected-page", G_CALLBACK(onSelectedPage), this);
}

HostWindow::~HostWindow() {
    g_object_unref(tabView_);
}

HostWindow* HostWindow::of(GtkWidget* widget) {
    if (!widget)
        return nullptr;
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root)
        return nullptr;
    return static_cast<HostWindow*>(g_object_get_data(G_OBJECT(root), kHostKey));
}

HostedTab* HostWindow::tabOf(AdwTabPage* page) {
    if (!page)
        return nullptr;
    return static_cast<HostedTab*>(g_object_get_data(G_OBJECT(adw_tab_page_get_child(page)), kTabKey));
}

void HostWindow::setTab(GtkWidget* child, HostedTab* tab) {
    g_object_set_data(G_OBJECT(child), kTabKey, tab);
}

HostedTab* HostWindow::selected() const {
    return tabOf(adw_tab_view_get_selected_page(tabView_));
}

int HostWindow::tabCount() const {
    return adw_tab_view_get_n_pages(tabView_);
}

void HostWindow::present() {
    gtk_window_present(window_);
}

gboolean HostWindow::onCloseRequest(GtkWindow*, gpointer self) {
    // Closing the window closes the tab on show; the others stay.
    HostedTab* dw = static_cast<HostWindow*>(self)->selected();
    if (!dw)
        return FALSE;
    dw->closeRequested();
    return TRUE;
}

gboolean HostWindow::onClosePage(AdwTabView* view, AdwTabPage* page, gpointer) {
    HostedTab* dw = tabOf(page);
    if (!dw || !dw->isOpen()) {
        adw_tab_view_close_page_finish(view, page, TRUE);
        return GDK_EVENT_STOP;
    }
    // The window decides itself whether and when it closes, and then answers
    // the tab view once.
    dw->closePageRequested();
    return GDK_EVENT_STOP;
}

void HostWindow::onPageDetached(AdwTabView* view, AdwTabPage*, gint, gpointer self) {
    if (adw_tab_view_get_n_pages(view) > 0)
        return;
    // The last tab left: the window goes too, once the tab view has finished
    // this signal.
    auto* host = static_cast<HostWindow*>(self);
    g_idle_add_once(
        [](gpointer w) {
            // Unless it was destroyed meanwhile.
            if (g_object_get_data(G_OBJECT(w), kHostKey))
                gtk_window_destroy(GTK_WINDOW(w));
            g_object_unref(w);
        },
        g_object_ref(host->window_));
}

void HostWindow::onSelectedPage(GObject*, GParamSpec*, gpointer self) {
    auto* host = static_cast<HostWindow*>(self);
    AdwTabPage* page = adw_tab_view_get_selected_page(host->tabView_);
    HostedTab* dw = tabOf(page);
    if (!dw)
        return;
    // The window is named after the document on show, and the keyboard goes
    // to its text (not to the tab bar, which took it with the new tab).
    gtk_window_set_title(host->window_, adw_tab_page_get_title(page));
    gtk_widget_grab_focus(dw->focusWidget());
    // The session remembers the tab on show as soon as it changes, not only
    // when the program quits in order (a single tab leaves nothing to choose).
    if (host->tabCount() > 1)
        dw->shownAmongTabs();
}

void HostWindow::onActiveChanged(GObject*, GParamSpec*, gpointer self) {
    auto* host = static_cast<HostWindow*>(self);
    if (!gtk_window_is_active(host->window_))
        return;
    if (HostedTab* dw = host->selected())
        dw->becameActive();
}

std::vector<HostedTab*> HostWindow::tabs() const {
    std::vector<HostedTab*> docs;
    for (int i = 0; i < tabCount(); ++i)
        if (HostedTab* dw = tabOf(adw_tab_view_get_nth_page(tabView_, i)))
            docs.push_back(dw);
    return docs;
}

void HostWindow::onFullscreenChanged(GObject*, GParamSpec*, gpointer self) {
    // Every tab is in full screen with its window, so each page is told.
    auto* host = static_cast<HostWindow*>(self);
    const bool full = gtk_window_is_fullscreen(host->window_);
    for (HostedTab* dw : host->tabs())
        dw->fullScreenChanged(full);
}

void HostWindow::minimize() {
    ++minimizeRequests_;
    gtk_window_minimize(window_);
}

bool HostWindow::isMinimized() const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

void HostWindow::onSurfaceState(GObject*, GParamSpec*, gpointer window) {
    HostWindow* host = of(GTK_WIDGET(window));
    if (!host)
        return;
    const bool now = host->isMinimized();
    if (now == std::exchange(host->wasMinimized_, now) || !now)
        return;
    if (HostedTab* dw = host->selected())
        dw->minimized();
}

#ifdef GDK_WINDOWING_X11
namespace {
gboolean onXEvent(GdkX11Display*, const XEvent* event, gpointer window) {
    // GTK has no signal for a window that moved; the X server tells.
    if (event->type != ConfigureNotify)
        return FALSE;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface) || gdk_x11_surface_get_xid(surface) != event->xconfigure.window)
        return FALSE;
    if (HostWindow* host = HostWindow::of(GTK_WIDGET(window)))
        host->frameMaybeChanged();
    return FALSE;
}
}  // namespace
#endif

void HostWindow::onRealize(GtkWidget* widget, gpointer) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (!surface)
        return;
    // Both handlers go with the window.
    g_signal_connect_object(surface, "notify::state", G_CALLBACK(onSurfaceState), widget, GConnectFlags(0));
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_surface_get_display(surface);
    if (GDK_IS_X11_DISPLAY(display))
        g_signal_connect_object(display, "xevent", G_CALLBACK(onXEvent), widget, GConnectFlags(0));
#endif
}

void HostWindow::onMap(GtkWidget*, gpointer self) {
    platform::timeline::mark(platform::timeline::Phase::WindowMapped);
    auto* host = static_cast<HostWindow*>(self);
    host->lastFrame_ = hostFrame(host->window_);
    const bool full = gtk_window_is_fullscreen(host->window_);
    for (HostedTab* dw : host->tabs())
        dw->hostMapped(*host->lastFrame_, full);
}

void HostWindow::onDefaultSize(GObject*, GParamSpec*, gpointer self) {
    static_cast<HostWindow*>(self)->frameMaybeChanged();
}

void HostWindow::frameMaybeChanged() {
    // Before the window is on screen its frame is only what the shell asked for.
    if (!lastFrame_ || !gtk_widget_get_mapped(GTK_WIDGET(window_)))
        return;
    const Rect now = hostFrame(window_);
    if (now == *lastFrame_)
        return;
    lastFrame_ = now;
    for (HostedTab* dw : tabs())
        dw->frameChanged();
}

void HostWindow::onDestroy(GtkWidget*, gpointer self) {
    auto* host = static_cast<HostWindow*>(self);
    // Tabs still in the window go with it: they are torn down first
    // so that nothing refers to the window afterwards.
    g_object_set_data(G_OBJECT(host->window_), kHostKey, nullptr);
    for (HostedTab* dw : host->tabs())
        dw->close();
    delete host;
}
