// The page's popup menus in a real window: what the menu shows, and that
// every request is answered exactly once: the picked id whichever comes
// first of GTK's closing of the menu and the entry's action, null when the
// menu is dismissed, null at once when the window is not on screen.
#include "tests/support/menu_widgets.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "window/host_window.h"
#include "window/popup_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using namespace testsupport;
using nlohmann::json;

// The icon a menu entry carries, shown or not.
bool iconOf(GtkWidget* button) {
    GIcon* icon = nullptr;
    g_object_get(button, "icon", &icon, nullptr);
    bool has = icon != nullptr;
    if (icon)
        g_object_unref(icon);
    return has;
}

class PopupMenu : public WindowTest {
protected:
    // The page's menus now on screen, oldest first.
    std::vector<GtkWidget*> shownMenus() {
        std::vector<GtkWidget*> menus;
        GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(win->web()));
        for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_POPOVER_MENU(c) && gtk_widget_get_mapped(c))
                menus.push_back(c);
        return menus;
    }

    // Posts a menu request with this id and waits until its menu is shown.
    GtkWidget* openMenu(int id, const std::string& items, const std::string& at = "x: 40, y: 30") {
        std::size_t before = shownMenus().size();
        pageCall(*win, "oq.post({cmd: 'menu', id: " + std::to_string(id) + ", " + at + ", items: " + items +
                           "}); return 0;");
        if (!spinUntil([&] { return shownMenus().size() > before; }, 10s))
            return nullptr;
        return shownMenus().back();
    }

    // The answers to request id, once one has come and the grace after a
    // close has passed twice over (so a second answer would be in as well).
    json answersTo(int id) {
        auto answers = [&] {
            json out = json::array();
            for (const auto& c : pageCalls(*win, "resolve"))
                if (c["args"][0] == id)
                    out.push_back(c["args"][1]);
            return out;
        };
        spinUntil([&] { return !answers().empty(); }, 10s);
        spinUntil([] { return false; }, std::chrono::milliseconds(int(kMenuPickGrace * 2000)));
        return answers();
    }
};

const char* kItems =
    "[{title: 'Rename', id: 'rename', icon: 'folder'},"
    " {sep: true, title: 'not shown'},"
    " {title: 'Pinned', id: 'pin', checked: true},"
    " {title: 'Gone', id: 'gone', enabled: false},"
    " {title: 'No id'},"
    " {id: 'untitled', title: 7}]";

TEST_F(PopupMenu, ShowsTheEntriesAsAsked) {
    GtkWidget* menu = openMenu(1, kItems);
    ASSERT_TRUE(menu);
    auto buttons = widgetsOf(menu, "GtkModelButton");
    ASSERT_EQ(buttons.size(), 5u);
    std::vector<std::string> titles;
    for (auto* b : buttons)
        titles.push_back(textOf(b));
    EXPECT_EQ(titles, (std::vector<std::string>{"Rename", "Pinned", "Gone", "No id", ""}));
    // A glyph the icon theme has goes with its entry (GTK's menus show it
    // where they show icons at all).
    EXPECT_TRUE(iconOf(buttons[0]));
    EXPECT_FALSE(iconOf(buttons[3]));
    // The separator is a line between two sections, its title shown nowhere.
    // (GTK settles the separators of a shown menu on an idle turn.)
    spinUntil([&] { return !widgetsOf(menu, "GtkSeparator").empty(); }, 10s);
    EXPECT_EQ(widgetsOf(menu, "GtkSeparator").size(), 1u);
    EXPECT_TRUE(gtk_widget_get_sensitive(buttons[0]));
    EXPECT_FALSE(gtk_widget_get_sensitive(buttons[2]));
    gboolean active = FALSE;
    g_object_get(buttons[1], "active", &active, nullptr);
    EXPECT_TRUE(active);
    g_object_get(buttons[0], "active", &active, nullptr);
    EXPECT_FALSE(active);
    EXPECT_EQ(win->activeMenuPick != nullptr, true);

    // It hangs from the page's point.
    GdkRectangle rect{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(menu), &rect));
    EXPECT_EQ(rect.x, 40);
    EXPECT_EQ(rect.y, 30);

    gtk_popover_popdown(GTK_POPOVER(menu));
    EXPECT_EQ(answersTo(1), json::parse("[null]"));
    EXPECT_EQ(win->activeMenuPick, nullptr);
    EXPECT_TRUE(shownMenus().empty());

    // A point off the page opens the menu at the page's nearest edge.
    menu = openMenu(2, "[{title: 'A', id: 'a'}]", "x: 1e300, y: -5");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(menu), &rect));
    EXPECT_EQ(rect.x, gtk_widget_get_width(gtk_widget_get_parent(GTK_WIDGET(win->web()))) - 1);
    EXPECT_EQ(rect.y, 0);
    gtk_popover_popdown(GTK_POPOVER(menu));
    EXPECT_EQ(answersTo(2), json::parse("[null]"));
}

TEST_F(PopupMenu, APickAnswersItsIdOnceInEitherOrder) {
    struct Case {
        const char* how;
        const char* action;  // the entry picked
        json answer;
    } cases[] = {
        {"click", "item0", "rename"},          // GTK's own order
        {"action first", "item0", "rename"},
        {"close first", "item2", "pin"},
        {"close first", "item4", nullptr},    // an entry without an id
        {"action first", "item3", nullptr},   // disabled: the action does not run
    };
    int id = 10;
    for (const auto& c : cases) {
        ++id;
        GtkWidget* menu = openMenu(id, kItems);
        ASSERT_TRUE(menu) << c.how;
        std::string how = c.how;
        std::string action = std::string("pop.") + c.action;
        if (how == "click") {
            auto buttons = widgetsOf(menu, "GtkModelButton");
            ASSERT_FALSE(buttons.empty());
            gtk_widget_activate(buttons[0]);
        } else if (how == "action first") {
            gtk_widget_activate_action(menu, action.c_str(), nullptr);
            gtk_popover_popdown(GTK_POPOVER(menu));
        } else {
            gtk_popover_popdown(GTK_POPOVER(menu));
            gtk_widget_activate_action(menu, action.c_str(), nullptr);
        }
        EXPECT_EQ(answersTo(id), json::array({c.answer})) << c.how << " " << c.action;
        EXPECT_EQ(win->activeMenuPick, nullptr);
    }
    EXPECT_TRUE(shownMenus().empty());
}

TEST_F(PopupMenu, ALaterMenuKeepsItsPick) {
    ASSERT_TRUE(openMenu(21, "[{title: 'A', id: 'a'}]"));
    GtkWidget* second = openMenu(22, "[{title: 'B', id: 'b'}]");
    ASSERT_TRUE(second);
    auto secondPick = win->activeMenuPick;
    ASSERT_TRUE(secondPick);
    for (GtkWidget* m : shownMenus())
        if (m != second)
            gtk_popover_popdown(GTK_POPOVER(m));
    EXPECT_EQ(answersTo(21), json::parse("[null]"));
    EXPECT_EQ(win->activeMenuPick, secondPick);

    gtk_widget_activate_action(second, "pop.item0", nullptr);
    gtk_popover_popdown(GTK_POPOVER(second));
    EXPECT_EQ(answersTo(22), json::parse("[\"b\"]"));
    EXPECT_EQ(win->activeMenuPick, nullptr);
}

TEST_F(PopupMenu, NothingToShowAnswersNullAtOnce) {
    // An empty menu, and any menu while the window is off screen.
    pageCall(*win, "oq.post({cmd: 'menu', id: 31, items: [{title: 'x'}, 5]}); return 0;");
    EXPECT_EQ(answersTo(31), json::parse("[null]"));
    EXPECT_TRUE(shownMenus().empty());

    gtk_widget_set_visible(GTK_WIDGET(win->host()->window()), FALSE);
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(win->web())); }, 10s));
    // The page's script keeps running while the window is hidden.
    pageCall(*win, "oq.post({cmd: 'menu', id: 32, items: [{title: 'A', id: 'a'}]}); return 0;");
    ASSERT_TRUE(spinUntil([&] { return !pageCalls(*win, "resolve").empty(); }, 10s));
    EXPECT_EQ(pageCalls(*win, "resolve").back()["args"], json::parse("[32, null]"));
    EXPECT_TRUE(shownMenus().empty());
}

TEST_F(PopupMenu, ClosingTheWindowWithAMenuOpenAnswersNothing) {
    GtkWidget* menu = openMenu(41, "[{title: 'A', id: 'a'}]");
    ASSERT_TRUE(menu);
    std::weak_ptr<DocWin> weak = win;
    win->close();
    win.reset();
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 10s));
    spinUntil([] { return false; }, std::chrono::milliseconds(int(kMenuPickGrace * 2000)));
}

}  // namespace
