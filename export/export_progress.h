// The indicator a long export shows at the bottom of its document window: a
// line saying what is being made and a bar that fills as the work goes on
// (and pulses while nothing says how far it is), for an export that can be
// called off a Cancel button, and below it what waits to be made next. It
// appears once the export has run for a moment (at once when something
// waits), takes no click but the button's, and goes with its object. The
// keyboard reaches the button as it reaches a pane of a window: F6 (or
// Shift+F6) moves the focus from the text to the button and back, and
// Escape there cancels as Space and Return do; a click leaves the keyboard
// where it is. Main thread only.
#pragma once

#include "platform/gobject_ptr.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

class ExportProgress {
public:
    // How long an export runs before the indicator shows.
    static constexpr unsigned kDelayMs = 800;

    // cancel, when given, is what the Cancel button does.
    ExportProgress(GtkOverlay* overlay, const std::string& text, std::function<void()> cancel = {});
    ~ExportProgress();
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    // The share of the work done, 0 to 1.
    void set(double fraction);
    // A line under the bar saying what waits to be made after this (none
    // when empty); the indicator shows at once when it has one.
    void setNext(const std::string& text);
    // Shows the indicator now, not after the delay.
    void show();

private:
    // F6 in the window: the focus to the button, or back to the text.
    bool switchFocus();
    // The text (the overlay's child) takes the keyboard back.
    void focusText();

    platform::GRef<GtkOverlay> overlay_;
    platform::GRef<GtkWidget> box_;
    GtkWidget* bar_ = nullptr;
    GtkWidget* button_ = nullptr;
    GtkEventController* keys_ = nullptr;  // on the overlay, while it has a button
    GtkWidget* next_ = nullptr;
    std::function<void()> cancel_;
    bool known_ = false;  // a share has been told
    guint showTimer_ = 0;
    guint pulseTimer_ = 0;
};
