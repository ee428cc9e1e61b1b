#include "app/settings_window.h"

#include "look/ink.h"
#include "platform/lang.h"

namespace {

constexpr int kWidth = 520;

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

void SettingsWindow::show() {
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
        if (app_)
            gtk_window_set_application(window_, app_);
        fitHeight();
    }
    gtk_window_present(window_);
}

void SettingsWindow::fitHeight() {
    if (!window_)
        return;
    // A window that cannot be resized by the user still follows its
    // content's size: asking for none lets it grow or shrink to the form.
    gtk_window_set_default_size(window_, kWidth, -1);
    gtk_widget_queue_resize(GTK_WIDGET(window_));
}
