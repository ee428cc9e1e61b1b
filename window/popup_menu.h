// Native popup menus for the page. The page draws no menus of its own: it
// posts "menu" with the entries and a point in the web view, and gets back
// the id of the picked entry, or null when the menu was dismissed. Every
// request is answered exactly once, whatever order the menu's closing and the
// picked entry's action arrive in.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class DocWin;

// The target of every entry of one menu: what was picked, and who to tell.
struct MenuPick {
    std::optional<std::string> chosen;  // id of the picked entry, when it has one
    std::function<void(const std::string&)> onPick;

    // The action of an entry: records its id (an entry without one clears
    // the record) and reports an id to onPick.
    void pick(const std::optional<std::string>& id);
};

// One entry of a "menu" request, its keys read with their defaults.
struct MenuEntry {
    bool sep = false;
    std::string title;
    std::optional<std::string> id;
    std::optional<std::string> icon;
    bool enabled = true;
    bool checked = false;
};

// The entries of a request's "items": empty unless it is an array of objects.
std::vector<MenuEntry> menuEntries(const nlohmann::json* items);

// Shows the menu at (x, y) of the window's web view once the current request
// handler has returned, and answers the request (id, noReply) through the
// window. The window is held weakly: a window that goes away answers nothing.
void popUpMenu(DocWin& win, std::vector<MenuEntry> entries, std::int64_t id, bool noReply, double x, double y);

// How long after the menu closed an entry's action may still arrive.
inline constexpr double kMenuPickGrace = 0.25;
