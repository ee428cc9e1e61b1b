/*
 * Decides from plain values where a page command goes and which menu actions are enabled, checked
 * or set to a choice. Nothing is kept between calls, so equal inputs give equal results. The
 * routing and the states test the same busy, foreign and document conditions, so a change to one
 * usually needs a matching change to the other.
 */
#include "app/menu_state.h"

#include "app/menu_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Commands that open something in the window (a new draft, a finder, a
// search field): the window comes to the front for them.
constexpr std::array<std::string_view, 5> kFrontCommands = {"new", "quickopen", "gsearch", "find", "replace"};

bool isFrontCommand(std::string_view command) {
    for (auto c : kFrontCommands)
        if (c == command)
            return true;
    return false;
}

bool reachesFromAnyWindow(std::string_view command) {
    return command == "new" || command == "quickopen";
}

}  // namespace

const char* focusWidgetAction(const std::string& command) {
    if (command == "undo")
        return "text.undo";
    if (command == "redo")
        return "text.redo";
    if (command == "selectAll")
        return "selection.select-all";
    // routeMenuCommand uses this null as its test, so a command added above is also sent to the
    // focused widget of a foreign window.
    return nullptr;
}

// The order of the tests decides the result. In a foreign window "undo" goes to the focused widget
// even while busy, and "bold" is dropped. "new" passes there when nothing is busy, and ends as
// PageFront with a document or NewWindow without one.
MenuRoute routeMenuCommand(const std::string& command, bool foreign, bool busy, bool hasDoc) {
    if (foreign && focusWidgetAction(command))
        return MenuRoute::FocusWidget;
    if (busy)
        return MenuRoute::Drop;
    if (foreign && !reachesFromAnyWindow(command))
        return MenuRoute::Drop;
    if (hasDoc)
        return isFrontCommand(command) ? MenuRoute::PageFront : MenuRoute::Page;
    return command == "new" ? MenuRoute::NewWindow : MenuRoute::Drop;
}

std::map<std::string, ActionState> menuStates(const MenuFacts& f) {
    std::map<std::string, ActionState> s;
    const bool free = !f.busy;
    const bool atDoc = free && !f.foreign;

    // Page commands: only from a document window, except the two that also
    // reach it from our other windows, and the edit commands, which there
    // go to the focused widget.
    s["m"] = {atDoc};
    s["m-any"] = {free};
    // Busy is ignored for a foreign window, matching routeMenuCommand, which tries the focused
    // widget before it tests busy.
    s["edit"] = {f.foreign ? f.foreignFocus : free};
    for (const auto& cmd : pageToggles()) {
        ActionState a{atDoc};
        // When the page has reported no flag, check stays nullopt, which is not the same as
        // unchecked.
        if (atDoc && f.hasDoc) {
            if (auto it = f.ui.find(cmd); it != f.ui.end()) {
                bool on = it->second;
                // Outside is not shown while the cuts take its place.
                if (cmd == "elsewhere") {
                    auto cuts = f.ui.find("cuts");
                    // With both flags true the check is off; a missing "cuts" flag counts as not
                    // shown.
                    on = on && (cuts == f.ui.end() || !cuts->second);
                }
                a.check = on;
            }
        }
        s["ui-" + cmd] = a;
    }

    // The condition groups as (busy || foreign) ? foreignFocus : hasDoc, so under a modal window
    // the focused widget decides, even when a document exists.
    s["pastePlain"] = {f.busy || f.foreign ? f.foreignFocus : f.hasDoc};
    for (const char* clip : {"cut", "copy", "paste"})
        s[clip] = {f.busy || f.foreign ? f.foreignFocus : f.hasDoc};
    s["reopenClosed"] = {free && f.closedFiles};
    s["setTheme"] = {true, std::nullopt, f.theme};
    s["setWidth"] = {true, std::nullopt, f.width};
    s["cycleTheme"] = {true};
    s["cycleWidth"] = {true};
    s["toggleOnlyMine"] = {atDoc};
    const bool exportable = free && f.canExport && !f.exportSheetOpen && f.hasDoc && f.docHasPath;
    const std::pair<const char*, const char*> exports[] = {
        {"exportPDF", "pdf"}, {"exportWord", "docx"}, {"exportHTML", "html"}, {"exportImage", "png"}};
    // An empty list admits all four kinds; with only "pdf" listed, exportPDF can be on while the
    // other three stay off.
    for (const auto& [action, kind] : exports)
        s[action] = {exportable && (f.exportKinds.empty() || std::find(f.exportKinds.begin(), f.exportKinds.end(),
                                                                        kind) != f.exportKinds.end())};
    for (const char* a : {"newTab", "newWindow", "chooseFolder", "openFilePanel", "openRecent", "openRecentFile",
                          "clearRecentFiles", "cycleWindows"})
        s[a] = {free};
    s["showSettings"] = {free && f.canShowSettings};
    s["checkForUpdates"] = {free && f.canCheckUpdates};
    s["about"] = {true};
    s["quit"] = {true};
    const bool shareable = free && f.hasDoc && f.docHasPath;
    for (const char* a : {"shareOpenWith", "shareReveal", "shareCopyPath"})
        s[a] = {shareable};

    // The window's own commands act on the active window of ours.
    s["close"] = {f.hasDoc || f.foreign};
    // Busy plays no part here, so these stay enabled while a modal window is up.
    s["minimize"] = {f.hasDoc || f.foreign};
    s["zoom"] = {f.hasDoc || f.foreign};
    s["previousTab"] = {atDoc && f.tabsInWindow > 1};
    s["nextTab"] = {atDoc && f.tabsInWindow > 1};
    s["moveTabToNewWindow"] = {atDoc && f.tabsInWindow > 1};
    s["mergeAllWindows"] = {atDoc && f.docHosts > 1};
    return s;
}
