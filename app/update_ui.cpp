/*
 * Puts the updater's questions and its progress window on screen with GTK and libadwaita. An alert
 * returns at once and reports the chosen button later through its callback, as an index. The
 * progress window lives from showProgress to closeProgress, and progress_ and cancel_ are set and
 * cleared along with it. Cancelling only calls the stored callback; the window stays until
 * closeProgress runs, which the destructor also does.
 */
#include "app/update_ui.h"

#include "platform/lang.h"
#include "window/busy.h"

#include <adwaita.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

// Carries the caller's callback on the heap from alert() to the response signal, since alert() has
// returned by then.
struct AlertAnswer {
    std::function<void(int)> done;
};

// Takes ownership of the answer, so it is freed after the one response a dialog gives. "b1" gives
// button 1; a response without the leading b, such as the default "close" of a dialog without
// buttons, gives -1.
void onAlertResponse(AdwMessageDialog*, const char* response, gpointer data) {
    std::unique_ptr<AlertAnswer> answer(static_cast<AlertAnswer*>(data));
    int button = -1;
    if (response && response[0] == 'b')
        button = std::atoi(response + 1);
    if (answer->done)
        answer->done(button);
}

}  // namespace

UpdateUi::UpdateUi(GtkApplication* app, std::function<bool()> busy) : app_(app), busy_(std::move(busy)) {}

// The progress window's button and shortcut hold a plain pointer to this object, so the window has
// to go first.
UpdateUi::~UpdateUi() {
    closeProgress();
}

// The progress window does not count as a parent: it belongs to the application and can be the
// active window, but closeProgress may destroy it while an alert is still up.
GtkWindow* UpdateUi::parentWindow() const {
    GtkWindow* active = app_ ? gtk_application_get_active_window(app_) : nullptr;
    if (active && active != progress_ && gtk_widget_get_visible(GTK_WIDGET(active)))
        return active;
    return nullptr;
}

// Without a visible active window this does nothing.
void UpdateUi::activate() {
    if (GtkWindow* w = parentWindow())
        gtk_window_present(w);
}

// Without a busy callback the answer is no.
bool UpdateUi::modalUp() const {
    return busy_ && busy_();
}

// The order of the buttons carries meaning: the first is the default, the last is what closing the
// dialog answers.
void UpdateUi::alert(const Alert& alert, std::function<void(int)> done) {
    // Release notes can run to thousands of characters: beyond a few lines
    // they scroll, so that the buttons stay on screen.
    const bool longBody = alert.body.size() > 400 || std::count(alert.body.begin(), alert.body.end(), '\n') > 8;
    // A long text leaves the dialog's own body empty and goes into the scroller below. The length
    // is in bytes, so Chinese text at three bytes a character counts as long from 134 characters
    // on.
    GtkWidget* dialog =
        adw_message_dialog_new(parentWindow(), alert.message.c_str(), longBody ? nullptr : alert.body.c_str());
    auto* d = ADW_MESSAGE_DIALOG(dialog);
    if (longBody) {
        GtkWidget* text = gtk_label_new(alert.body.c_str());
        gtk_label_set_wrap(GTK_LABEL(text), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_xalign(GTK_LABEL(text), 0);
        gtk_label_set_max_width_chars(GTK_LABEL(text), 50);
        GtkWidget* scroller = gtk_scrolled_window_new();
        // With no sideways scrolling the label has to wrap. The natural height is passed on, so
        // the dialog grows with the text up to 320 pixels and scrolls only beyond that.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 320);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text);
        adw_message_dialog_set_extra_child(d, scroller);
    }
    // The response id holds the button's index, which onAlertResponse reads back from behind the
    // b.
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        adw_message_dialog_add_response(d, ("b" + std::to_string(i)).c_str(), alert.buttons[i].c_str());
    // With a single button, b0 is both the default and the close response and gets no highlight.
    if (!alert.buttons.empty()) {
        adw_message_dialog_set_default_response(d, "b0");
        // Escape answers like the last button ("Later", "OK").
        adw_message_dialog_set_close_response(d, ("b" + std::to_string(alert.buttons.size() - 1)).c_str());
        if (alert.buttons.size() > 1)
            adw_message_dialog_set_response_appearance(d, "b0", ADW_RESPONSE_SUGGESTED);
    }
    // From here the signal handler owns the answer and frees it.
    g_signal_connect(dialog, "response", G_CALLBACK(onAlertResponse), new AlertAnswer{std::move(done)});
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (app_)
        gtk_window_set_application(GTK_WINDOW(dialog), app_);
    gtk_window_present(GTK_WINDOW(dialog));
    busy::track(G_OBJECT(dialog));
}

void UpdateUi::showProgress(const std::string& title, const std::string& label, std::function<void()> cancel) {
    // Only one progress window exists at a time. This must come before cancel_ is set, because
    // closeProgress clears it.
    closeProgress();
    cancel_ = std::move(cancel);
    GtkWindow* parent = parentWindow();
    GtkWidget* window = gtk_window_new();
    progress_ = GTK_WINDOW(window);
    // Held until closeProgress(), whatever GTK does with the toplevel.
    g_object_ref_sink(window);
    gtk_window_set_title(progress_, title.c_str());
    gtk_window_set_deletable(progress_, FALSE);
    gtk_window_set_resizable(progress_, FALSE);
    gtk_window_set_default_size(progress_, 320, 84);
    // A title and no close button: the window goes when the update does, or
    // with Cancel (Escape), which drops the download. Kept over the document
    // window it was asked from.
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    gtk_window_set_titlebar(progress_, header);
    // The parent was read before this window was presented, so it is the window the user was
    // working in.
    if (parent)
        gtk_window_set_transient_for(progress_, parent);
    if (app_)
        gtk_window_set_application(progress_, app_);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(column, 20);
    gtk_widget_set_margin_end(column, 20);
    gtk_widget_set_margin_top(column, 18);
    gtk_widget_set_margin_bottom(column, 18);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_valign(row, GTK_ALIGN_CENTER);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_box_append(GTK_BOX(row), spinner);
    GtkWidget* text = gtk_label_new(label.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_box_append(GTK_BOX(row), text);
    gtk_box_append(GTK_BOX(column), row);
    // The underscore marks the mnemonic, which is C in both languages.
    GtkWidget* button = gtk_button_new_with_mnemonic(platform::tr("_Cancel", "取消(_C)").c_str());
    gtk_widget_set_halign(button, GTK_ALIGN_END);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<UpdateUi*>(self)->cancelProgress();
                     }),
                     this);
    gtk_box_append(GTK_BOX(column), button);
    gtk_window_set_child(progress_, column);
    // The controller sits on the window itself, so Escape works whichever widget inside has the
    // focus.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_callback_action_new(
                             +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
                                 static_cast<UpdateUi*>(self)->cancelProgress();
                                 // TRUE tells GTK that the key has been handled.
                                 return TRUE;
                             },
                             this, nullptr)));
    gtk_widget_add_controller(window, keys);
    // Cancel has the focus from the start, so Space or Enter presses it.
    gtk_window_set_focus(progress_, button);
    gtk_window_present(progress_);
}

// Runs a copy of the callback, because the callback may lead to closeProgress, which empties
// cancel_ while the call is still under way.
void UpdateUi::cancelProgress() {
    // The updater closes the window; the call may come from its button.
    if (auto cancel = cancel_)
        cancel();
}

void UpdateUi::raiseProgress() {
    if (progress_)
        gtk_window_present(progress_);
}

// May be called at any time, also twice or with no window open.
void UpdateUi::closeProgress() {
    if (!progress_)
        return;
    // progress_ is emptied before the window is destroyed, so code that runs during the
    // destruction finds no progress window and a nested call returns at once.
    GtkWindow* window = std::exchange(progress_, nullptr);
    cancel_ = nullptr;
    // Destroying makes GTK let go of the window; the unref then gives back the reference
    // showProgress took. In the other order window could already be gone when it is destroyed.
    gtk_window_destroy(window);
    g_object_unref(window);
}

void UpdateUi::openURI(const std::string& uri) {
    // GTK accepts a null parent, so a link opens even when no window is visible.
    gtk_show_uri(parentWindow(), uri.c_str(), GDK_CURRENT_TIME);
}
