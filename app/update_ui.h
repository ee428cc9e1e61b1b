// The updater's alerts and its progress window, as GTK and libadwaita show
// them.
#pragma once

#include "update/updater.h"

#include <gtk/gtk.h>

#include <functional>

class UpdateUi final : public update::UpdaterUi {
public:
    // busy tells whether a modal window of the program is up.
    UpdateUi(GtkApplication* app, std::function<bool()> busy);
    ~UpdateUi() override;

    void activate() override;
    bool modalUp() const override;
    void alert(const Alert& alert, std::function<void(int button)> done) override;
    void showProgress(const std::string& title, const std::string& label, std::function<void()> cancel) override;
    void raiseProgress() override;
    void closeProgress() override;
    void openURI(const std::string& uri) override;

private:
    GtkWindow* parentWindow() const;
    void cancelProgress();

    GtkApplication* app_;
    std::function<bool()> busy_;
    GtkWindow* progress_ = nullptr;
    std::function<void()> cancel_;
};
