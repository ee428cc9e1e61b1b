// The web view's context menu, regrouped around the writer's commands.
//
// WebKit fills the menu first; of its items only spelling, the editing items
// (cut, copy, paste and the like, but nothing that copies as "Plain Text" or
// "Markdown") and Look Up stay. Around them come a Table submenu (only just
// after the page reported a click into a table), Add Thought and the inline
// formats. The program's own items send their command to the page through
// the application's generic menu command. WebKit's Copy and Cut would bypass
// the page's own copy, so they are replaced by items that ask the page.
#pragma once

#include "window/app_delegate.h"

#include <string>
#include <vector>

class DocWin;

namespace ContextMenu {

// One item WebKit offered (separators are not offered).
struct Offered {
    std::string identifier;  // what kind of item it is, e.g. "Copy", "SpellingGuess"
    std::string title;       // its English title, where known
    // The plain Copy or Cut of the selection.
    enum class Clip { None, Copy, Cut } clip = Clip::None;

    std::string key() const { return identifier + "|" + title; }
};

struct Entry {
    enum class Type {
        Offered,    // WebKit's own item, kept as it is
        Copy,       // the page's copy in place of WebKit's
        Cut,        // the page's cut in place of WebKit's
        Command,    // sends `command` to the page
        Submenu,    // `title` over `submenu`
        Separator,
    };
    Type type = Type::Separator;
    size_t offered = 0;  // Offered, Copy, Cut: the index into the offered items
    std::string title;
    std::string command;
    std::string symbol;  // a symbol name for the item's icon, when it has one
    std::vector<Entry> submenu;
};

struct Plan {
    std::vector<Entry> entries;
    bool tableOffered = false;  // the Table submenu is part of the menu
};

// Whether the page's last hint asks for the Table submenu now: the kind is
// "table" and less than 1.5 s old.
bool tableHintFresh(const std::string& kind, AppDelegate::Clock::time_point at,
                    AppDelegate::Clock::time_point now);

// The regrouped menu for what WebKit offered. Titles follow the interface
// language at the time of the call.
Plan plan(const std::vector<Offered>& offered, bool offerTable);

// Regroups every context menu of the window's web view from now on.
void attach(DocWin& win);

// What the menu's own Copy and Cut run.
void copyFromMenu(DocWin& win, bool cut);

}  // namespace ContextMenu
