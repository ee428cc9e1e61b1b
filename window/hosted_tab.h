// What a host window needs of each tab it holds. The host knows its tabs only
// through this, so it can be read and tested without the document window
// (DocWin) that the program puts in every tab.
#pragma once

#include "window/frame.h"

#include <gtk/gtk.h>

class HostedTab {
public:
    // False once the tab has been torn down.
    virtual bool isOpen() const = 0;
    // What takes the keyboard when the tab comes on show.
    virtual GtkWidget* focusWidget() const = 0;

    // The window's close button or shortcut, for the tab on show.
    virtual void closeRequested() = 0;
    // The tab's own close button: the tab view waits for exactly one answer
    // (adw_tab_view_close_page_finish).
    virtual void closePageRequested() = 0;
    // The tab came on show in a window holding several tabs.
    virtual void shownAmongTabs() = 0;
    // Its window became the active one, or it became the tab on show of the
    // active window.
    virtual void becameActive() = 0;
    // The window was minimised while this tab was on show.
    virtual void minimized() = 0;
    // The window entered or left full screen.
    virtual void fullScreenChanged(bool full) = 0;
    // The window appeared on screen with this frame.
    virtual void hostMapped(const Rect& frame, bool fullScreen) = 0;
    // The window moved or changed size.
    virtual void frameChanged() = 0;
    // The window is going: the tab is torn down at once.
    virtual void close() = 0;

protected:
    ~HostedTab() = default;
};
