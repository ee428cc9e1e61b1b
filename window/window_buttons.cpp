#include "window/window_buttons.h"

#include "platform/dispatch.h"
#include "platform/lang.h"
#include "window/doc_win.h"
#include "window/full_screen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// Gaps to the window's top edge and to its sides. With the theme's buttons
// (34 points high) the top gap of 2 puts their middle 19 points down, so the
// page's drag strip keeps its usual 44 points.
constexpr int kTopGap = 2;
constexpr int kSideGap = 4;

GtkWidget* newSide(GtkPackType side) {
    GtkWidget* controls = gtk_window_controls_new(side);
    const bool start = side == GTK_PACK_START;
    gtk_widget_set_halign(controls, start ? GTK_ALIGN_START : GTK_ALIGN_END);
    gtk_widget_set_valign(controls, GTK_ALIGN_START);
    gtk_widget_set_margin_top(controls, kTopGap);
    if (start)
        gtk_widget_set_margin_start(controls, kSideGap);
    else
        gtk_widget_set_margin_end(controls, kSideGap);
    // Nothing inside may take the focus: a press on a button leaves the
    // keyboard with the page.
    gtk_widget_set_can_focus(controls, FALSE);
    return controls;
}

struct Span {
    bool any = false;   // the side holds a button
    double right = 0;   // the right edge of the last button
    double middle = 0;  // the vertical middle of the first one
};

// Where a side's buttons are in `in`'s coordinates, once they are laid out.
// A side without buttons is an empty span.
std::optional<Span> laidOut(GtkWidget* controls, GtkWidget* in) {
    Span span;
    for (GtkWidget* c = gtk_widget_get_first_child(controls); c; c = gtk_widget_get_next_sibling(c)) {
        if (!gtk_widget_get_visible(c))
            continue;
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(c, in, &r) || r.size.width <= 0 || r.size.height <= 0)
            return std::nullopt;
        if (!span.any)
            span.middle = r.origin.y + r.size.height / 2;
        span.any = true;
        span.right = std::max(span.right, double(r.origin.x + r.size.width));
    }
    return span;
}

// Widget geometry goes through float transforms; the page gets the
// positions without their rounding noise.
double tidy(double v) {
    return std::round(v * 100) / 100;
}

}  // namespace

namespace {

GMenuModel*& menuModel() {
    static GMenuModel* model = nullptr;  // the application's, for the whole run
    return model;
}

// The menu closed, by Escape, a click elsewhere or a chosen item: the
// keyboard goes back to the page (the overlay's child), where the writer was
// typing, instead of staying with the menu button that F10 gave it to.
void onMenuClosed(GtkPopover* menu, gpointer) {
    GtkWidget* overlay = gtk_widget_get_ancestor(GTK_WIDGET(menu), GTK_TYPE_OVERLAY);
    if (GtkWidget* page = overlay ? gtk_overlay_get_child(GTK_OVERLAY(overlay)) : nullptr)
        gtk_widget_grab_focus(page);
}

GtkWidget* newMenuButton(GMenuModel* model) {
    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
    // The menu's widgets (a few hundred items, each with its shortcut) are
    // made when it first opens, not while the window comes up.
    gtk_menu_button_set_create_popup_func(
        GTK_MENU_BUTTON(button),
        [](GtkMenuButton* self, gpointer data) {
            if (gtk_menu_button_get_popover(self))
                return;
            gtk_menu_button_set_menu_model(self, G_MENU_MODEL(data));
            // After the menu button's own handler, which runs first.
            g_signal_connect_after(gtk_menu_button_get_popover(self), "closed", G_CALLBACK(onMenuClosed), nullptr);
        },
        g_object_ref(model), g_object_unref);
    gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(button), FALSE);
    gtk_widget_add_css_class(button, "circular");
    gtk_widget_set_tooltip_text(button, platform::tr("Main Menu", "主菜单").c_str());
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_focus_on_click(button, FALSE);
    // F10 opens it, the desktop's key for a window's main menu.
    gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE);
    return button;
}

}  // namespace

void setMainMenuModel(GMenuModel* model) {
    if (model)
        g_object_ref(model);
    if (GMenuModel* old = std::exchange(menuModel(), model))
        g_object_unref(old);
}

GMenuModel* mainMenuModel() {
    return menuModel();
}

WindowButtons addWindowButtons(GtkOverlay* overlay) {
    WindowButtons b{newSide(GTK_PACK_START), newSide(GTK_PACK_END)};
    gtk_overlay_add_overlay(overlay, b.start);
    if (GMenuModel* model = mainMenuModel()) {
        // The row takes the end side's place and its gaps to the edges; the
        // menu button and the controls sit level in it.
        b.menu = newMenuButton(model);
        b.endRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
        gtk_widget_set_halign(b.endRow, GTK_ALIGN_END);
        gtk_widget_set_valign(b.endRow, GTK_ALIGN_START);
        gtk_widget_set_margin_top(b.endRow, kTopGap);
        gtk_widget_set_margin_end(b.endRow, kSideGap);
        gtk_widget_set_margin_top(b.end, 0);
        gtk_widget_set_margin_end(b.end, 0);
        gtk_widget_set_valign(b.end, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(b.endRow), b.menu);
        gtk_box_append(GTK_BOX(b.endRow), b.end);
        gtk_overlay_add_overlay(overlay, b.endRow);
    } else {
        gtk_overlay_add_overlay(overlay, b.end);
    }
    return b;
}


std::optional<std::array<double, 2>> measureWindowButtons(const WindowButtons& buttons, GtkWidget* in,
                                                          double keepY) {
    if (!buttons.start || !buttons.end || !gtk_widget_get_mapped(buttons.start) ||
        !gtk_widget_get_mapped(buttons.end))
        return std::nullopt;
    const auto start = laidOut(buttons.start, in);
    const auto end = laidOut(buttons.end, in);
    // A side whose buttons have no size yet is still to be laid out.
    if (!start || !end)
        return std::nullopt;
    if (start->any)
        return std::array<double, 2>{tidy(start->right), tidy(start->middle)};
    if (end->any)
        return std::array<double, 2>{0, tidy(end->middle)};
    return std::array<double, 2>{0, keepY};
}

void showWindowButtons(const WindowButtons& buttons, bool show) {
    for (GtkWidget* w : {buttons.start, buttons.endRow ? buttons.endRow : buttons.end})
        if (w)
            gtk_widget_set_visible(w, show);
}

// ---- The window's side -----------------------------------------------------

namespace {

gboolean onOverlayLayout(GtkOverlay*, GtkWidget*, GdkRectangle*, gpointer data) {
    // The overlay places its buttons: they may have moved or changed size.
    if (auto dw = static_cast<std::weak_ptr<DocWin>*>(data)->lock())
        dw->buttonsPlaced();
    return FALSE;  // the overlay places them as usual
}

void onDecorationLayout(GObject*, GParamSpec*, gpointer overlay) {
    // The buttons rebuild themselves for the new layout; make sure the
    // overlay places them again, which measures them once they are laid out.
    gtk_widget_queue_allocate(GTK_WIDGET(overlay));
}

}  // namespace

void DocWin::attachWindowButtons() {
    buttons_ = addWindowButtons(GTK_OVERLAY(overlay_.get()));
    g_signal_connect_data(
        overlay_.get(), "get-child-position", G_CALLBACK(onOverlayLayout), new std::weak_ptr<DocWin>(weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<DocWin>*>(data); }, GConnectFlags(0));
    // The settings outlive the window: the handler goes with the overlay.
    g_signal_connect_object(gtk_widget_get_settings(overlay_.get()), "notify::gtk-decoration-layout",
                            G_CALLBACK(onDecorationLayout), overlay_.get(), GConnectFlags(0));
}

std::array<double, 2> DocWin::trafficLights() {
    // In full screen the buttons are hidden, and just shown again they are
    // not placed yet: the page keeps the position it had.
    if (isFullScreen() || buttonsStale_)
        return lights;
    auto at = measureWindowButtons(buttons_, GTK_WIDGET(web_.get()), lights[1]);
    if (!at)
        return lights;
    lights = *at;
    strip = 2 * lights[1] + 6;
    return lights;
}

void DocWin::buttonsPlaced() {
    buttonsStale_ = false;
    if (buttonsCheckQueued_ || tornDown_)
        return;
    buttonsCheckQueued_ = true;
    // After the layout pass that is running now, when every button has its
    // place.
    std::weak_ptr<DocWin> weak = weak_from_this();
    platform::dispatch::main([weak] {
        if (auto dw = weak.lock()) {
            dw->buttonsCheckQueued_ = false;
            dw->windowButtonsMoved();
        }
    });
}

void DocWin::windowButtonsMoved() {
    // Full screen tells the page itself, when it ends.
    if (tornDown_ || fsTransition || isFullScreen())
        return;
    const auto before = lights;
    const auto now = trafficLights();
    // Only a real change reaches the page, told the way leaving full screen
    // tells it; the page's answer changes no size here, so nothing repeats.
    if (now != before)
        push(setFullScript(false, now, tabBarHeight()));
}
