// A line of text over a window's page, with a button that dismisses it: for
// what the page cannot say itself, because it stopped or does not answer.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

class NoticeBar {
public:
    NoticeBar() = default;
    ~NoticeBar();
    NoticeBar(const NoticeBar&) = delete;
    NoticeBar& operator=(const NoticeBar&) = delete;

    // Shows `text` at the top of `overlay`, in place of what it showed.
    void show(GtkOverlay* overlay, const std::string& text);
    // The text on show, or "" (never shown, or dismissed).
    std::string text() const;

private:
    // Owned by the overlay; cleared when it goes.
    GtkWidget* bar_ = nullptr;
    GtkWidget* label_ = nullptr;
};
