// The key presses GTK hands to a web view. Its web process gets them one
// after another, each only once the page has handled the one before, so keys
// typed quickly wait in the web engine while the page is busy. A flush that
// must keep every key typed before a quit or a close tells the page how many
// presses it was handed; the page waits until it has seen that many.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <deque>

// The longest a close or a quit waits, in all, for the presses handed to a
// page before it was asked to reach the page (the page is asked again while
// they keep arriving). A page still taking them then is taken for late: the
// close or quit stays once and says so.
inline constexpr double kKeysLimit = 30.0;

class KeyLedger {
public:
    KeyLedger() = default;
    ~KeyLedger();
    KeyLedger(const KeyLedger&) = delete;
    KeyLedger& operator=(const KeyLedger&) = delete;

    // Counts the presses that reach `view` from now on, and has every page
    // it shows count the keydown events it gets (as `oqKeysSeen` on its
    // window) before any script of the page runs. Once only.
    void attach(WebKitWebView* view, WebKitUserContentManager* content);
    // Presses handed to the view since the page it shows now began.
    std::uint64_t count() const { return count_; }
    // A new page starts with none.
    void restart();

private:
    static gboolean pressed(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer self);
    // The web view puts a press its page did not handle back into GTK's
    // queue, and it passes here again: the same event is counted once.
    bool seen(GdkEvent* event) const;
    void remember(GdkEvent* event);

    GtkEventController* controller_ = nullptr;  // holds a reference
    std::uint64_t count_ = 0;
    std::deque<GdkEvent*> recent_;  // each holds a reference
};
