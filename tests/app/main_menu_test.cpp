// The main menu: the table in both languages against its golden copy, the
// model built from it, its shortcuts (each parses, none is shared, the hidden
// ones act, the clipboard keys stay with the focused widget), and every
// shortcut the welcome document promises.
#include "app/main_menu.h"
#include "app/menu_table.h"
#include "app/welcome.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Without NORAVI_SOURCE_DIR the path is relative to the working directory, so the test must then
// run from the top of the source tree.
std::string goldenPath(const std::string& name) {
    const char* src = std::getenv("NORAVI_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/app/golden/" + name;
}

// Gives one row in the golden files' format: path, action, target and shortcuts, separated by
// tabs, with several shortcuts joined by spaces. A row without shortcuts keeps its empty column
// and ends in a tab; a hidden row gets a fifth column, "hidden".
std::string rowText(const MenuRow& r) {
    std::string accels;
    for (const auto& a : r.accels)
        accels += (accels.empty() ? "" : " ") + a;
    return r.path + "\t" + r.action + "\t" + r.target + "\t" + accels + (r.hidden ? "\thidden" : "");
}

TEST(MainMenuTable, MatchesTheGoldenTableInBothLanguages) {
    for (const auto& [chinese, file] : {std::pair{false, "main-menu-en.tsv"}, std::pair{true, "main-menu-zh.tsv"}}) {
        SCOPED_TRACE(file);
        std::string text;
        ASSERT_TRUE(testsupport::readFile(goldenPath(file), text));
        std::vector<std::string> want;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                want.push_back(line);
        std::vector<std::string> got;
        for (const auto& r : flattenMenu(chinese))
            got.push_back(rowText(r));
        // The loop below indexes both lists with one counter, so unequal lengths must end the test
        // here.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "row " << i + 1;
    }
}

// ---- The model --------------------------------------------------------------------

std::string attr(GMenuModel* m, int i, const char* name) {
    // With the format "s" GLib hands back a newly allocated string that the caller frees. An
    // attribute that is absent or not a string gives false, which becomes an empty string here.
    gchar* v = nullptr;
    if (!g_menu_model_get_item_attribute(m, i, name, "s", &v))
        return {};
    std::string out = v;
    g_free(v);
    return out;
}

// Every item of a model as "path<TAB>action<TAB>target", submenus walked,
// sections flattened.
void walk(GMenuModel* m, const std::string& prefix, std::vector<std::string>& out) {
    for (int i = 0; i < g_menu_model_get_n_items(m); ++i) {
        // Getting a link returns a new reference or null, so each one found is released after its
        // walk. A section passes the prefix on unchanged, which leaves no trace of it in the
        // paths.
        if (GMenuModel* section = g_menu_model_get_item_link(m, i, G_MENU_LINK_SECTION)) {
            walk(section, prefix, out);
            g_object_unref(section);
            continue;
        }
        const std::string label = attr(m, i, G_MENU_ATTRIBUTE_LABEL);
        if (GMenuModel* sub = g_menu_model_get_item_link(m, i, G_MENU_LINK_SUBMENU)) {
            // Only submenus lengthen the path: an item "Bold" in a submenu "Format" comes out as
            // "Format/Bold".
            walk(sub, prefix + label + "/", out);
            g_object_unref(sub);
            continue;
        }
        out.push_back(prefix + label + "\t" + attr(m, i, G_MENU_ATTRIBUTE_ACTION) + "\t" +
                      attr(m, i, G_MENU_ATTRIBUTE_TARGET));
    }
}

TEST(MainMenuModel, ShowsEveryVisibleRowOfTheTableAndNoHiddenOne) {
    for (bool chinese : {false, true}) {
        MainMenu menu(chinese);
        std::vector<std::string> got;
        // The walk keeps the model's order, so the comparison below also fails when the right
        // items stand in the wrong order.
        walk(menu.model(), "", got);
        std::vector<std::string> want;
        for (const auto& r : flattenMenu(chinese))
            if (!r.hidden)
                want.push_back(r.path + "\t" + r.action + "\t" + r.target);
        EXPECT_EQ(got, want) << (chinese ? "zh" : "en");
    }
    // The seven menus of the table, then the application's own items.
    MainMenu menu(false);
    // The first item of the model is the section that holds the titled menus; their labels are
    // read directly, without going into them.
    GMenuModel* top = g_menu_model_get_item_link(menu.model(), 0, G_MENU_LINK_SECTION);
    std::vector<std::string> titles;
    for (int i = 0; i < g_menu_model_get_n_items(top); ++i)
        titles.push_back(attr(top, i, G_MENU_ATTRIBUTE_LABEL));
    g_object_unref(top);
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Paragraph", "Format", "View", "Window"}));
}

// The submenu of File with this title.
GMenuModel* fileSubmenu(MainMenu& menu, const std::string& title) {
    // Relies on File being the first menu of the first section. The submenu is searched for one
    // level down, inside File's own sections; the result is null if no label matches, and
    // otherwise a reference the caller must release.
    GMenuModel* top = g_menu_model_get_item_link(menu.model(), 0, G_MENU_LINK_SECTION);
    GMenuModel* file = g_menu_model_get_item_link(top, 0, G_MENU_LINK_SUBMENU);
    // The reference to File is held separately, so the parent can be released already.
    g_object_unref(top);
    GMenuModel* found = nullptr;
    for (int s = 0; s < g_menu_model_get_n_items(file) && !found; ++s) {
        GMenuModel* section = g_menu_model_get_item_link(file, s, G_MENU_LINK_SECTION);
        // An item of File that is not a section gives null here and is passed over.
        for (int i = 0; section && i < g_menu_model_get_n_items(section) && !found; ++i)
            if (attr(section, i, G_MENU_ATTRIBUTE_LABEL) == title)
                found = g_menu_model_get_item_link(section, i, G_MENU_LINK_SUBMENU);
        if (section)
            g_object_unref(section);
    }
    g_object_unref(file);
    return found;
}

TEST(MainMenuModel, RecentListsRefillWithEscapedTitles) {
    MainMenu menu(false);
    // Both submenus are fetched once, before they are filled. The later checks go through these
    // same references, so the menu has to refill its models in place; replacing them would leave
    // these ones stale.
    GMenuModel* folders = fileSubmenu(menu, "Recent Folders");
    GMenuModel* files = fileSubmenu(menu, "Open Recent");
    ASSERT_TRUE(folders && files);

    // GTK reads a single underscore in a label as a mnemonic mark, so "my_notes" must be shown as
    // "my__notes". The target keeps the raw path, including the trailing slash of "/b/x/",
    // although the title is just "x".
    menu.setRecentFolders({"/a/my_notes", "/b/x/"});
    std::vector<std::string> got;
    walk(folders, "", got);
    EXPECT_EQ(got, (std::vector<std::string>{"my__notes\tapp.openRecent\t/a/my_notes", "x\tapp.openRecent\t/b/x/"}));

    // Two files of one name keep one title; the path tells them apart.
    menu.setRecentFiles({"/a/one.md", "/b/one.md", "/c/plain_name"});
    // The walk appends to the list, so the earlier results have to go first.
    got.clear();
    walk(files, "", got);
    EXPECT_EQ(got, (std::vector<std::string>{"one\tapp.openRecentFile\t/a/one.md", "one\tapp.openRecentFile\t/b/one.md",
                                             "plain__name\tapp.openRecentFile\t/c/plain_name",
                                             "Clear Menu\tapp.clearRecentFiles\t"}));
    // The files have a section to themselves, ahead of "Clear Menu", so index 1 is the second
    // file. Its tooltip carries the full path, which is what distinguishes two entries titled
    // "one".
    GMenuModel* list = g_menu_model_get_item_link(files, 0, G_MENU_LINK_SECTION);
    EXPECT_EQ(attr(list, 1, "tooltip"), "/b/one.md");
    g_object_unref(list);

    // An empty list leaves an empty submenu, without "Clear Menu".
    menu.setRecentFiles({});
    menu.setRecentFolders({});
    // Counts the top level of the submenu, so even an empty section left behind would fail.
    EXPECT_EQ(g_menu_model_get_n_items(files), 0);
    EXPECT_EQ(g_menu_model_get_n_items(folders), 0);
    g_object_unref(folders);
    g_object_unref(files);

    MainMenu zh(true);
    GMenuModel* zhFiles = fileSubmenu(zh, "打开最近使用");
    ASSERT_TRUE(zhFiles);
    zh.setRecentFiles({"/a/b.md"});
    got.clear();
    walk(zhFiles, "", got);
    // "Clear Menu" comes last, after the one recent file.
    EXPECT_EQ(got.back(), "清除菜单\tapp.clearRecentFiles\t");
    g_object_unref(zhFiles);
}

// ---- Shortcuts --------------------------------------------------------------------

struct Chord {
    guint key;
    GdkModifierType mods;
    // Orders chords by key and then modifiers, so that they can serve as map keys.
    bool operator<(const Chord& o) const { return std::tie(key, mods) < std::tie(o.key, o.mods); }
};

std::optional<Chord> parse(const std::string& accel) {
    guint key = 0;
    GdkModifierType mods{};
    // A text that names no key is refused as well, since a chord without a key could not be looked
    // up.
    if (!gtk_accelerator_parse(accel.c_str(), &key, &mods) || key == 0)
        return std::nullopt;
    // Letters are folded to lower case so that "<Control><Alt>M" and "<Control><Alt>m" give equal
    // chords. Shift counts only through the modifiers.
    return Chord{gdk_keyval_to_lower(key), mods};
}

// Every bound chord with the action (and target) it activates.
std::map<Chord, std::string> bindings() {
    // If two rows bind one chord the first stays, and shortcuts that do not parse are left out.
    // Neither is reported here; EachParsesAndNoneIsShared is the test that fails on them.
    std::map<Chord, std::string> out;
    for (const auto& r : flattenMenu(false))
        for (const auto& a : r.accels)
            if (auto c = parse(a))
                out.emplace(*c, detailedAction(r.action.c_str(), r.target.empty() ? nullptr : r.target.c_str()));
    return out;
}

TEST(MainMenuShortcuts, EachParsesAndNoneIsShared) {
    std::map<Chord, std::string> seen;
    for (const auto& r : flattenMenu(false)) {
        // Action and target are joined into one text, such as "app.m::bold"; a row without a
        // target passes null and gives the plain action name.
        const std::string action = detailedAction(r.action.c_str(), r.target.empty() ? nullptr : r.target.c_str());
        for (const auto& a : r.accels) {
            auto c = parse(a);
            ASSERT_TRUE(c) << r.path << ": " << a;
            // Inserting does not overwrite: when the chord is known already, the iterator points
            // at the earlier action. Two rows may therefore share a chord if they activate the
            // same action with the same target.
            auto [it, fresh] = seen.emplace(*c, action);
            EXPECT_TRUE(fresh || it->second == action) << a << " is both " << it->second << " and " << action;
        }
    }
    // The clipboard keys are never the application's: the page's own copy
    // must run, and text fields keep theirs.
    for (const char* key : {"<Control>c", "<Control>x", "<Control>v"})
        EXPECT_EQ(seen.count(*parse(key)), 0u) << key;
}

TEST(MainMenuShortcuts, TheLinuxMappingOfTheKeys) {
    // Chords are matched by exact key name, so a shifted symbol is listed as the symbol itself:
    // "<Control><Shift>asciitilde" is a different key from "<Control>grave" and has a different
    // action.
    const auto b = bindings();
    struct Case {
        const char* accel;
        const char* action;
    } cases[] = {
        // One of each modifier class, and the keys that needed a choice.
        {"<Control>b", "app.m::bold"},
        {"<Control><Shift>n", "app.newWindow"},
        {"<Control><Alt>t", "app.m::table"},
        {"<Control><Alt><Shift>s", "app.ui-sidebar"},
        {"<Control><Shift>asciitilde", "app.m::code"},
        {"<Control><Alt><Shift>braceright", "app.m::nextThought"},
        {"<Control><Alt><Shift>braceleft", "app.m::prevThought"},
        {"<Control><Shift>x", "app.m::strike"},
        {"<Control><Shift>Tab", "app.previousTab"},
        {"<Control>Tab", "app.nextTab"},
        {"<Control>grave", "app.cycleWindows"},
        {"<Control>t", "app.newTab"},
        {"<Control><Shift>t", "app.reopenClosed"},
        {"<Control>z", "app.edit::undo"},
        {"<Control>a", "app.edit::selectAll"},
        {"<Control>n", "app.m-any::new"},
        // Hidden items: only their keys.
        {"<Control><Shift>o", "app.m-any::quickopen"},
        {"<Control><Alt><Shift>p", "app.ui-read"},
        {"<Control><Alt><Shift>t", "app.cycleTheme"},
        {"<Control><Alt><Shift>w", "app.cycleWidth"},
    };
    for (const auto& c : cases) {
        // The parsed chord is used without a check, so each shortcut written in the table above
        // must be one GTK can parse.
        auto it = b.find(*parse(c.accel));
        ASSERT_NE(it, b.end()) << c.accel;
        EXPECT_EQ(it->second, c.action) << c.accel;
    }
    // The clipboard items show their keys without binding them.
    for (const auto& r : flattenMenu(false))
        if (r.action == "app.cut" || r.action == "app.copy" || r.action == "app.paste")
            EXPECT_TRUE(r.accels.empty()) << r.path;
}

// "Ctrl+Alt+Shift+F" as GTK writes it.
std::string accelOf(const std::string& chord) {
    std::string out;
    std::string rest = chord;
    // Each modifier is cut out of the text wherever it stands and written in this fixed order,
    // until only the key is left: "Ctrl+Alt+M" becomes "<Control><Alt>" followed by "M".
    for (const char* m : {"Ctrl+", "Alt+", "Shift+"}) {
        const auto at = rest.find(m);
        if (at == std::string::npos)
            continue;
        rest.erase(at, std::strlen(m));
        // Comparing with a std::string compares the characters; two bare pointers would compare
        // addresses.
        out += m == std::string("Ctrl+") ? "<Control>" : m == std::string("Alt+") ? "<Alt>" : "<Shift>";
    }
    return out + rest;
}

TEST(MainMenuShortcuts, EveryChordTheWelcomeDocumentNamesIsBound) {
    // What the welcome document says each chord does.
    const std::map<std::string, std::string> promised = {
        {"Ctrl+Alt+Shift+F", "app.ui-focus"},     {"Ctrl+Alt+Shift+R", "app.ui-read"},
        {"Ctrl+Alt+Shift+M", "app.ui-thoughts"},  {"Ctrl+Alt+M", "app.m::addThought"},
        {"Ctrl+Alt+Shift+E", "app.ui-elsewhere"},
    };
    const auto b = bindings();
    testsupport::TempDir folder;
    for (const char* lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        ::setenv("OQ_LANG", lang, 1);
        // The language variable is set just before, because the text is built anew for each
        // language.
        const std::string text = welcomeText(folder.path());
        std::set<std::string> named;
        // Matches Ctrl, any further modifiers in any order, and one capital letter or digit. A
        // chord ending in punctuation, such as "Ctrl+,", is not picked up and so not checked.
        const std::regex chord(R"(Ctrl(\+(Alt|Shift|Super))*\+[A-Z0-9])");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), chord); it != std::sregex_iterator(); ++it)
            named.insert(it->str());
        std::set<std::string> keys;
        for (const auto& [c, action] : promised)
            keys.insert(c);
        // Works both ways: a chord new to the text fails, and so does one in the table that either
        // language no longer mentions. Repeated mentions count once.
        EXPECT_EQ(named, keys) << "the welcome document names a chord this test does not know";
        for (const auto& c : named) {
            auto accel = parse(accelOf(c));
            ASSERT_TRUE(accel) << c;
            auto it = b.find(*accel);
            ASSERT_NE(it, b.end()) << c << " is bound to nothing";
            // Looking up a chord the table lacks throws, but the comparison of the two sets has
            // already reported it by then.
            EXPECT_EQ(it->second, promised.at(c)) << c;
        }
    }
    ::unsetenv("OQ_LANG");
}

}  // namespace
