// The main menu as data: every item with its two titles, the application
// action it activates (with its target value), and its keyboard shortcuts.
//
// The menu model, the shortcuts and the tests are all made from this one
// table. Hidden items are shortcuts only: they never show, but their keys
// activate the same action and target as their visible twin.
#pragma once

#include <string>
#include <vector>

struct MenuNode {
    enum class Kind {
        Item,       // an action
        Separator,  // starts a new section
        Submenu,    // holds children
        Dynamic,    // a submenu the shell fills at run time (`dynamic` names it)
    };
    Kind kind = Kind::Item;
    const char* en = "";
    const char* zh = "";
    // Detailed action name parts: "app.m" and "bold", or a target of nullptr.
    const char* action = nullptr;
    const char* target = nullptr;
    // GTK accelerator strings; the first is the one the menu shows.
    std::vector<const char*> accels;
    // Shown next to the title without being bound (the clipboard keys stay
    // with the focused widget).
    const char* shownAccel = nullptr;
    bool hidden = false;
    const char* dynamic = nullptr;
    std::vector<MenuNode> children;
};

// The top level: the seven menus, then the application's own items.
const std::vector<MenuNode>& mainMenuTable();

// The dynamic submenus.
inline constexpr const char kRecentFoldersMenu[] = "recent-folders";
inline constexpr const char kOpenRecentMenu[] = "open-recent";

// One flattened row per item (separators and submenus are left out):
// "File/New Tab" paths in the chosen language.
struct MenuRow {
    std::string path;
    std::string label;
    std::string action;
    std::string target;  // empty for none
    std::vector<std::string> accels;
    bool hidden = false;
};
std::vector<MenuRow> flattenMenu(bool chinese);

// The action with its target as GTK writes it: "app.m::bold", "app.newTab".
std::string detailedAction(const char* action, const char* target);

// The page commands whose state the page reports ("state"), each with a
// check-mark action of its own.
const std::vector<std::string>& pageToggles();
