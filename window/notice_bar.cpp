#include "window/notice_bar.h"

#include "platform/gobject_ptr.h"
#include "platform/lang.h"

namespace {

// The stock notification is translucent, and the page's text under it shows
// through the words; the notice is drawn solid.
void installNoticeStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = platform::adoptGRef(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(),
                                    ".app-notification.noravi-notice { background-color: #303030; color: #f6f5f4; }", -1);
    // The display keeps its own reference for the life of the program.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

NoticeBar::~NoticeBar() {
    if (bar_)
        g_object_remove_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
}

void NoticeBar::show(GtkOverlay* overlay, const std::string& text) {
    if (!bar_) {
        bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        g_object_add_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
        installNoticeStyle();
        gtk_widget_add_css_class(bar_, "app-notification");
        gtk_widget_add_css_class(bar_, "noravi-notice");
        gtk_widget_set_halign(bar_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(bar_, GTK_ALIGN_START);
        // Below the band of the window's buttons.
        gtk_widget_set_margin_top(bar_, 48);
        label_ = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label_), 64);
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        gtk_box_append(GTK_BOX(bar_), label_);
        GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
        gtk_widget_add_css_class(close, "flat");
        gtk_widget_add_css_class(close, "circular");
        gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
        gtk_widget_set_tooltip_text(close, platform::tr("Dismiss", "关闭").c_str());
        // The bar hides itself: nothing of this object is needed once shown.
        g_signal_connect_swapped(close, "clicked",
                                 G_CALLBACK(+[](GtkWidget* bar) { gtk_widget_set_visible(bar, FALSE); }), bar_);
        gtk_box_append(GTK_BOX(bar_), close);
        gtk_overlay_add_overlay(overlay, bar_);
    }
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_set_visible(bar_, TRUE);
}

std::string NoticeBar::text() const {
    if (!bar_ || !gtk_widget_get_visible(bar_))
        return {};
    return gtk_label_get_text(GTK_LABEL(label_));
}
