// Which menu actions are enabled and what they show checked, decided from a
// snapshot of the program's state; and where a page command goes. Both are
// pure, so the shell re-applies them whenever one of their inputs changes
// (there is no moment "before the menu opens" to ask in).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct MenuFacts {
    bool busy = false;     // a modal window of ours is up
    bool foreign = false;  // the active window is ours but no document window
    // The foreign window has a focused widget to take undo, select all and
    // the clipboard commands.
    bool foreignFocus = false;
    bool hasDoc = false;   // there is a current document window
    bool docHasPath = false;
    std::map<std::string, bool> ui;  // its page's reported flags
    bool closedFiles = false;        // the reopen list is not empty
    std::string theme;
    std::string width;
    bool exportSheetOpen = false;
    // Services that may not be there (the settings window, the updater, the
    // exporter): their items stay off without them.
    bool canExport = false;
    // The kinds the exporter makes ("pdf", "docx", "html", "png"); empty
    // means all of them.
    std::vector<std::string> exportKinds;
    bool canShowSettings = false;
    bool canCheckUpdates = false;
    int tabsInWindow = 0;  // tabs of the current document window's host
    int docHosts = 0;      // windows holding documents
};

struct ActionState {
    bool enabled = false;
    std::optional<bool> check;          // boolean-stateful actions
    std::optional<std::string> choice;  // radio actions (theme, width)
    bool operator==(const ActionState&) const = default;
};

// Keyed by the action's name without "app." ("m", "ui-read", "setTheme").
// A check of nullopt leaves the action's state as it is.
std::map<std::string, ActionState> menuStates(const MenuFacts& facts);

enum class MenuRoute {
    FocusWidget,  // undo, redo, select all of another window of ours
    Drop,
    Page,
    PageFront,  // the page, its window brought to the front first
    NewWindow,
};

// Where a page command from the menu or a shortcut goes.
MenuRoute routeMenuCommand(const std::string& command, bool foreign, bool busy, bool hasDoc);

// The focused widget's action for undo, redo and select all ("text.undo"),
// or nullptr for any other command.
const char* focusWidgetAction(const std::string& command);
