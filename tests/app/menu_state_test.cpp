// Where a page command goes (active window × busy × command) and which menu
// actions are enabled and checked, decided from a snapshot of the program.
#include "app/menu_state.h"

#include <gtest/gtest.h>

namespace {

enum class Active { Document, Ours, None };

TEST(MenuRouting, ActiveWindowBusyAndCommand) {
    using R = MenuRoute;
    struct Case {
        Active active;
        bool busy;
        bool hasDoc;
        const char* command;
        MenuRoute want;
    } cases[] = {
        // A document window in front: its page, fronted for the commands
        // that open something there; nothing while a modal window is up.
        {Active::Document, false, true, "bold", R::Page},
        {Active::Document, false, true, "gsearch", R::PageFront},
        {Active::Document, false, true, "find", R::PageFront},
        {Active::Document, false, true, "replace", R::PageFront},
        {Active::Document, false, true, "new", R::PageFront},
        {Active::Document, false, true, "undo", R::Page},
        {Active::Document, false, true, "", R::Page},  // a missing command still reaches the page
        {Active::Document, true, true, "bold", R::Drop},
        {Active::Document, true, true, "undo", R::Drop},
        // Another window of ours in front (settings, a sheet): undo, redo and
        // select all act there even while busy; new drafts and quick open
        // reach the document window unless busy; the rest does nothing.
        {Active::Ours, false, true, "undo", R::FocusWidget},
        {Active::Ours, true, true, "redo", R::FocusWidget},
        {Active::Ours, true, false, "selectAll", R::FocusWidget},
        {Active::Ours, false, true, "new", R::PageFront},
        {Active::Ours, false, true, "quickopen", R::PageFront},
        {Active::Ours, true, true, "new", R::Drop},
        {Active::Ours, false, true, "bold", R::Drop},
        {Active::Ours, false, true, "gsearch", R::Drop},
        {Active::Ours, false, false, "new", R::NewWindow},
        {Active::Ours, false, false, "quickopen", R::Drop},
        // No window of ours active: the last document window, or with none
        // a new window for a new draft only.
        {Active::None, false, true, "bold", R::Page},
        {Active::None, false, false, "new", R::NewWindow},
        {Active::None, false, false, "quickopen", R::Drop},
        {Active::None, false, false, "undo", R::Drop},
        {Active::None, true, false, "new", R::Drop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeMenuCommand(c.command, c.active == Active::Ours, c.busy, c.hasDoc), c.want)
            << "active=" << int(c.active) << " busy=" << c.busy << " doc=" << c.hasDoc << " " << c.command;
}

TEST(MenuRouting, OnlyTheEditCommandsHaveAWidgetAction) {
    EXPECT_STREQ(focusWidgetAction("undo"), "text.undo");
    EXPECT_STREQ(focusWidgetAction("redo"), "text.redo");
    EXPECT_STREQ(focusWidgetAction("selectAll"), "selection.select-all");
    EXPECT_EQ(focusWidgetAction("bold"), nullptr);
    EXPECT_EQ(focusWidgetAction("copy"), nullptr);
}

MenuFacts document() {
    MenuFacts f;
    f.hasDoc = true;
    f.docHasPath = true;
    f.theme = "dark";
    f.width = "wide";
    f.canExport = true;
    f.canShowSettings = true;
    f.canCheckUpdates = true;
    f.tabsInWindow = 1;
    f.docHosts = 1;
    return f;
}

// The enabled state of each named action, in order, as a string of 0 and 1.
std::string enabled(const MenuFacts& f, std::initializer_list<const char*> names) {
    const auto states = menuStates(f);
    std::string out;
    for (const char* n : names) {
        auto it = states.find(n);
        out += it == states.end() ? '?' : it->second.enabled ? '1' : '0';
    }
    return out;
}

TEST(MenuValidation, EnablingAcrossTheProgramsStates) {
    const auto names = {"m",          "m-any",      "edit",         "ui-sidebar",  "pastePlain", "paste",
                        "reopenClosed", "setTheme", "cycleTheme",   "toggleOnlyMine", "exportPDF", "newTab",
                        "showSettings", "about",    "shareCopyPath", "nextTab",    "mergeAllWindows"};
    struct Case {
        const char* name;
        MenuFacts facts;
        const char* want;
    };
    MenuFacts plain = document();
    MenuFacts busy = document();
    busy.busy = true;
    busy.foreign = true;  // the modal window is in front
    busy.foreignFocus = true;
    MenuFacts busyUnfocused = busy;
    busyUnfocused.foreignFocus = false;
    MenuFacts settings = document();
    settings.foreign = true;
    settings.foreignFocus = true;
    MenuFacts none;
    none.theme = "system";
    none.width = "standard";
    MenuFacts untitled = document();
    untitled.docHasPath = false;
    MenuFacts sheet = document();
    sheet.exportSheetOpen = true;
    MenuFacts tabs = document();
    tabs.tabsInWindow = 2;
    tabs.docHosts = 2;
    tabs.closedFiles = true;
    MenuFacts missing = document();
    missing.canExport = missing.canShowSettings = false;
    const Case cases[] = {
        // m, m-any, edit, ui-sidebar, pastePlain, paste, reopenClosed, setTheme, cycleTheme,
        // toggleOnlyMine, exportPDF, newTab, showSettings, about, shareCopyPath, nextTab, mergeAllWindows
        {"document in front", plain, "11111101111111100"},
        {"a modal window", busy, "00101101100001000"},
        {"a modal window, no focused widget", busyUnfocused, "00000001100001000"},
        {"the settings window", settings, "01101101101111100"},
        {"no window at all", none, "11110001110101000"},
        {"an untitled page", untitled, "11111101110111000"},
        {"the export sheet open", sheet, "11111101110111100"},
        {"two tabs, two windows, a closed file", tabs, "11111111111111111"},
        {"no exporter, no settings window", missing, "11111101110101100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabled(c.facts, names), c.want) << c.name;
}

TEST(MenuValidation, CheckMarksFollowThePageAndTheLook) {
    MenuFacts f = document();
    f.ui = {{"sidebar", true}, {"read", false}, {"elsewhere", true}, {"door", true}};
    auto s = menuStates(f);
    EXPECT_EQ(s["ui-sidebar"].check, true);
    EXPECT_EQ(s["ui-read"].check, false);
    EXPECT_EQ(s["ui-elsewhere"].check, true);
    // Never reported: left as the last report set it.
    EXPECT_EQ(s["ui-outline"].check, std::nullopt);
    // Outside is unchecked while the cuts are shown in its place.
    f.ui["cuts"] = true;
    s = menuStates(f);
    EXPECT_EQ(s["ui-elsewhere"].check, false);
    EXPECT_EQ(s["ui-cuts"].check, true);
    f.ui["cuts"] = false;
    EXPECT_EQ(menuStates(f)["ui-elsewhere"].check, true);
    // Own Words never shows a check mark.
    EXPECT_EQ(s["toggleOnlyMine"].check, std::nullopt);
    // Theme and width show the look's values, also while busy.
    f.busy = f.foreign = true;
    s = menuStates(f);
    EXPECT_EQ(s["setTheme"], (ActionState{true, std::nullopt, "dark"}));
    EXPECT_EQ(s["setWidth"], (ActionState{true, std::nullopt, "wide"}));
    // Busy: the page's flags are not applied (the items are off anyway).
    EXPECT_EQ(s["ui-sidebar"].check, std::nullopt);
}

}  // namespace

TEST(MenuState, OnlyTheKindsTheExporterMakesAreOffered) {
    MenuFacts f = document();
    f.exportKinds = {"docx", "html"};
    EXPECT_EQ(enabled(f, {"exportPDF", "exportWord", "exportHTML", "exportImage"}), "0110");
    f.exportKinds.clear();
    EXPECT_EQ(enabled(f, {"exportPDF", "exportWord", "exportHTML", "exportImage"}), "1111");
}
