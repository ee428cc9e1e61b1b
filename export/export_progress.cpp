/*
 * Builds a hidden box over the document, shows it after a delay or on demand, and moves its bar
 * either by a pulse timer or by told shares. The constructor makes all the widgets and starts the
 * delay timer; showing starts the pulse unless a share is known, and the first share ends the
 * pulse for good. Timers and handlers hold raw pointers to the object or its bar, so the
 * destructor stops the timers and takes the key controller off the overlay. The button and its
 * keys exist only when a cancel function is given.
 */
#include "export/export_progress.h"

#include "platform/lang.h"

#include <algorithm>

namespace {

constexpr unsigned kPulseMs = 150;

}  // namespace

ExportProgress::ExportProgress(GtkOverlay* overlay, const std::string& text, std::function<void()> cancel)
    : overlay_(platform::GRef<GtkOverlay>::ref(overlay)), cancel_(std::move(cancel)) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    // The object's own reference keeps the box valid until the destructor is done with it, whether
    // or not there is an overlay to hold it.
    box_ = platform::GRef<GtkWidget>::refSink(box);
    gtk_widget_set_name(box, "export-progress");
    gtk_widget_add_css_class(box, "osd");
    gtk_widget_add_css_class(box, "toolbar");
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(box, 28);
    // Only the button takes the pointer; the keyboard stays with the text
    // until F6 moves it.
    gtk_widget_set_can_target(box, cancel_ ? TRUE : FALSE);
    gtk_widget_set_can_focus(box, cancel_ ? TRUE : FALSE);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_box_append(GTK_BOX(box), label);
    bar_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(bar_, 240, -1);
    // At one pulse per 150 ms, a step of 0.08 moves the block by about half the bar's length a
    // second.
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar_), 0.08);
    if (cancel_) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(row), bar_);
        GtkWidget* button = gtk_button_new_with_label(platform::tr("Cancel", "取消").c_str());
        button_ = button;
        gtk_widget_set_name(button, "export-cancel");
        gtk_widget_set_focus_on_click(button, FALSE);
        gtk_widget_set_tooltip_text(button, platform::tr("Cancel the export (F6, then Escape)",
                                                         "取消导出（F6，然后按 Esc）")
                                                .c_str());
        // Escape on the focused button is its Cancel.
        GtkEventController* escape = gtk_shortcut_controller_new();
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(escape),
            gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                             gtk_callback_action_new(
                                 +[](GtkWidget* b, GVariant*, gpointer) -> gboolean {
                                     gtk_widget_activate(b);
                                     return TRUE;
                                 },
                                 nullptr, nullptr)));
        gtk_widget_add_controller(button, escape);
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
            // The function is copied out first: called through the member, it would be destroyed
            // while still running if the object went away.
            auto* p = static_cast<ExportProgress*>(self);
            // The call may end the export and this indicator with it.
            if (auto cancel = p->cancel_)
                cancel();
        }), this);
        gtk_box_append(GTK_BOX(row), button);
        gtk_box_append(GTK_BOX(box), row);
    } else {
        gtk_box_append(GTK_BOX(box), bar_);
    }
    next_ = gtk_label_new(nullptr);
    gtk_widget_set_name(next_, "export-next");
    gtk_widget_add_css_class(next_, "caption");
    gtk_widget_set_visible(next_, FALSE);
    gtk_box_append(GTK_BOX(box), next_);
    gtk_widget_set_visible(box, FALSE);
    if (overlay_)
        gtk_overlay_add_overlay(overlay_.get(), box);
    if (overlay_ && button_) {
        // Seen before the text does: the editor's page would take F6 for
        // itself otherwise.
        keys_ = gtk_shortcut_controller_new();
        gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
        // A trigger matches its modifiers too, so Shift+F6 needs a shortcut of its own beside
        // plain F6.
        for (auto mods : {GdkModifierType(0), GDK_SHIFT_MASK})
            gtk_shortcut_controller_add_shortcut(
                GTK_SHORTCUT_CONTROLLER(keys_),
                gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F6, mods),
                                 gtk_callback_action_new(
                                     +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
                                         return static_cast<ExportProgress*>(self)->switchFocus();
                                     },
                                     this, nullptr)));
        gtk_widget_add_controller(GTK_WIDGET(overlay_.get()), keys_);
    }
    showTimer_ = g_timeout_add_once(kDelayMs, [](gpointer self) {
        auto* p = static_cast<ExportProgress*>(self);
        // A one-shot source is gone once it has fired. Its id is cleared before the call, or
        // show() would try to remove a source that no longer exists.
        p->showTimer_ = 0;
        p->show();
    }, this);
}

// The order matters: timers go first, as their callbacks use this object, and the focus is read
// before the box leaves the overlay, since a removed button no longer has it.
ExportProgress::~ExportProgress() {
    if (showTimer_)
        g_source_remove(showTimer_);
    if (pulseTimer_)
        g_source_remove(pulseTimer_);
    if (keys_)
        gtk_widget_remove_controller(GTK_WIDGET(overlay_.get()), keys_);
    // The keyboard was on the button (its Escape or Return ended the
    // export): the text has it again.
    const bool hadFocus = button_ && gtk_widget_has_focus(button_);
    GtkWidget* box = box_.get();
    // The overlay can only remove a box that is still its child, so the parent is checked first.
    if (overlay_ && gtk_widget_get_parent(box) == GTK_WIDGET(overlay_.get()))
        gtk_overlay_remove_overlay(overlay_.get(), box);
    if (hadFocus)
        focusText();
}

// Only called with a button, since the F6 shortcuts are added only then. The result tells GTK
// whether the key was used; false lets it travel on.
bool ExportProgress::switchFocus() {
    if (gtk_widget_has_focus(button_)) {
        focusText();
        return true;
    }
    // A hidden button cannot take the focus, so F6 pressed within the first 800 ms brings the
    // indicator up early.
    show();
    return gtk_widget_grab_focus(button_);
}

// The overlay's main child is asked for, not the widgets laid over it; without an overlay or a
// child the focus stays where it is.
void ExportProgress::focusText() {
    if (GtkWidget* text = overlay_ ? gtk_overlay_get_child(overlay_.get()) : nullptr)
        gtk_widget_grab_focus(text);
}

// May be called again at any time: a pending delay is dropped, and a pulse already running is not
// started twice.
void ExportProgress::show() {
    if (showTimer_) {
        g_source_remove(showTimer_);
        showTimer_ = 0;
    }
    gtk_widget_set_visible(box_.get(), TRUE);
    if (known_ || pulseTimer_)
        return;
    pulseTimer_ = g_timeout_add(kPulseMs, [](gpointer bar) -> gboolean {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
        return G_SOURCE_CONTINUE;
    }, bar_);
}

// Does not show the indicator: a share told during the delay is only kept in the bar, which then
// appears filled and not pulsing. Shares outside the range are clamped, so 1.2 fills the bar as
// 1.0 does.
void ExportProgress::set(double fraction) {
    known_ = true;
    if (pulseTimer_) {
        g_source_remove(pulseTimer_);
        pulseTimer_ = 0;
    }
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(fraction, 0.0, 1.0));
}

// An empty text hides the line only; an indicator already on screen stays.
void ExportProgress::setNext(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(next_), text.c_str());
    gtk_widget_set_visible(next_, !text.empty());
    if (!text.empty())
        show();
}
