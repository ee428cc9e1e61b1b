#include "app/settings_window.h"

#include "look/ink.h"
#include "platform/lang.h"
#include "window/frame.h"

#include <algorithm>

namespace {

constexpr int kWidth = 520;
// Room kept free above and below the window on its screen.
constexpr int kScreenMargin = 24;

std::string inkStyleSheet(bool dark) {
    const std::string ink = cssColor(inkColor(dark));
    return "window.settings switch:checked { background-color: " + ink +
           "; }\n"
           "window.settings scale highlight { background-color: " +
           ink +
           "; }\n"
           "window.settings .swatch-title { font-size: 11.5px; }\n"
           "window.settings .swatch.selected .swatch-title { font-weight: 600; }\n"
           "window.settings .font-size-small { font-size: 11px; }\n"
           "window.settings .font-size-big { font-size: 16px; }\n";
}

}  // namespace

void installInkStyle() {
    static GtkCssProvider* provider = nullptr;
    if (provider)
        return;
    provider = gtk_css_provider_new();
    auto load = +[](GtkCssProvider* p) {
        const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
        gtk_css_provider_load_from_data(p, inkStyleSheet(dark).c_str(), -1);
    };
    load(provider);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark", G_CALLBACK(load), provider);
}

SettingsWindow::SettingsWindow(LookStore& look, GtkApplication* app, std::function<void(GtkWindow*)> chooseFolder)
    : look_(look), app_(app), chooseFolder_(std::move(chooseFolder)) {}

SettingsWindow::~SettingsWindow() {
    if (window_) {
        gtk_window_destroy(window_);
        g_object_unref(window_);
    }
}

void SettingsWindow::show(GtkWindow* over) {
    if (!window_) {
        installInkStyle();
        form_ = std::make_unique<SettingsForm>(look_, [this](GtkWidget*) {
            if (chooseFolder_)
                chooseFolder_(window_);
        });
        form_->onRowsChanged = [this] { fitHeight(); };

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* header = adw_header_bar_new();
        // A close button only: the window is neither minimised nor resized.
        adw_header_bar_set_decoration_layout(ADW_HEADER_BAR(header), ":close");
        gtk_box_append(GTK_BOX(box), header);
        gtk_widget_set_size_request(form_->widget(), kWidth, -1);
        gtk_box_append(GTK_BOX(box), form_->widget());

        GtkWidget* w = adw_window_new();
        window_ = GTK_WINDOW(g_object_ref(w));
        gtk_widget_add_css_class(w, "settings");
        gtk_widget_set_name(w, "settings");
        adw_window_set_content(ADW_WINDOW(w), box);
        gtk_window_set_title(window_, platform::tr("Settings", "设置").c_str());
        gtk_window_set_resizable(window_, FALSE);
        // Closing only hides it: the form and its editing state stay.
        gtk_window_set_hide_on_close(window_, TRUE);
        // Escape closes it, as it does a dialog.
        GtkEventController* keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                              gtk_named_action_new("window.close")));
        gtk_widget_add_controller(w, keys);
        if (app_)
            gtk_window_set_application(window_, app_);
    }
    // While shown it stays above that window; the window manager places it
    // over that window's middle each time it is shown.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_)))
        gtk_window_set_transient_for(window_, over);
    fitScreen();
    gtk_window_present(window_);
}

void SettingsWindow::fitScreen() {
    // The screen of the active window: the document window it opens over.
    int header = 0;
    if (GtkWidget* box = adw_window_get_content(ADW_WINDOW(window_)))
        if (GtkWidget* bar = gtk_widget_get_first_child(box))
            gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, kWidth, nullptr, &header, nullptr, nullptr);
    const Rect screen = mainScreenVisibleFrame();
    form_->setMaxHeight(std::max(200, static_cast<int>(screen.h) - header - 2 * kScreenMargin));
    fitHeight();
}

void SettingsWindow::fitHeight() {
    if (!window_)
        return;
    // A window that cannot be resized by the user still follows its
    // content's size: asking for none lets it grow or shrink to the form.
    gtk_window_set_default_size(window_, kWidth, -1);
    gtk_widget_queue_resize(GTK_WIDGET(window_));
}
