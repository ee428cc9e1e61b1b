// The program's one settings window. Made on the first request and kept for
// the rest of the run: closing hides it, and every later request brings the
// same window (with its form and editing state) back.
#pragma once

#include "app/settings_form.h"

#include <adwaita.h>

#include <functional>
#include <memory>

class SettingsWindow {
public:
    // `chooseFolder` runs the folder chooser modal to the given window.
    SettingsWindow(LookStore& look, GtkApplication* app, std::function<void(GtkWindow*)> chooseFolder);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Makes the window on the first call; shows it over `over` (the active
    // document window, so the window manager centres it there; none: on its
    // own) and brings it to the front.
    void show(GtkWindow* over = nullptr);
    // The window, or nullptr before the first show.
    GtkWindow* window() const { return window_; }
    SettingsForm* form() const { return form_.get(); }

private:
    void fitHeight();
    // The form's height limit on the screen the window is shown on.
    void fitScreen();

    LookStore& look_;
    GtkApplication* app_;
    std::function<void(GtkWindow*)> chooseFolder_;
    GtkWindow* window_ = nullptr;  // one reference of ours
    std::unique_ptr<SettingsForm> form_;
};

// Tints the switches and the slider of the settings with the ink colour of
// the current appearance, and follows the appearance from then on.
void installInkStyle();
