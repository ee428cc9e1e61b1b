/*
 * Turns the menu table into a GMenu tree and a list of shortcuts. A recursive Builder makes the
 * tree and notes the empty submenus whose contents change at run time. MainMenu takes its own
 * references to two of them and refills those in place, so the model handed out earlier stays
 * valid and shows the new entries. A GMenu keeps what it needs of whatever is put in it, so the
 * functions here give up their own references after appending.
 */
#include "app/main_menu.h"

#include "app/menu_table.h"
#include "platform/lang.h"

#include <map>

namespace {

using K = MenuNode::Kind;

// Trailing slashes go first: "/home/docs/" gives "docs", not an empty name.
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The target goes in as a variant rather than as part of a detailed action string, so a path with
// quotes or colons needs no escaping. The caller owns the result, which appendItem() takes over.
GMenuItem* newItem(const std::string& label, const char* action, const char* target) {
    GMenuItem* item = g_menu_item_new(label.c_str(), nullptr);
    if (target)
        g_menu_item_set_action_and_target_value(item, action, g_variant_new_string(target));
    else
        g_menu_item_set_action_and_target_value(item, action, nullptr);
    return item;
}

void appendItem(GMenu* menu, GMenuItem* item) {
    g_menu_append_item(menu, item);
    g_object_unref(item);
}

struct Builder {
    bool chinese;
    std::map<std::string, GMenu*> dynamic;

    std::string title(const MenuNode& n) const { return chinese ? n.zh : n.en; }

    // Fills `menu` with sections: separators of the table start new ones.
    void fill(GMenu* menu, const std::vector<MenuNode>& nodes) {
        GMenu* section = g_menu_new();
        // Empty sections are dropped, so doubled separators, or ones around hidden items alone,
        // leave no bare divider. A fresh section follows each flush, which is why the last one
        // still needs its own unref.
        auto flush = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
                g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& n : nodes) {
            switch (n.kind) {
            case K::Separator:
                flush();
                break;
            case K::Item: {
                if (n.hidden)
                    break;
                GMenuItem* item = newItem(title(n), n.action, n.target);
                // This is the shortcut shown beside the item; the keys themselves are bound in
                // bindAccels().
                if (n.shownAccel)
                    g_menu_item_set_attribute(item, "accel", "s", n.shownAccel);
                appendItem(section, item);
                break;
            }
            case K::Submenu: {
                GMenu* sub = g_menu_new();
                fill(sub, n.children);
                g_menu_append_submenu(section, title(n).c_str(), G_MENU_MODEL(sub));
                g_object_unref(sub);
                break;
            }
            case K::Dynamic: {
                GMenu* sub = g_menu_new();
                // A borrowed pointer, valid while the parent menu lives; MainMenu takes references
                // after the fill.
                dynamic[n.dynamic] = sub;
                g_menu_append_submenu(section, title(n).c_str(), G_MENU_MODEL(sub));
                g_object_unref(sub);  // the menu keeps it
                break;
            }
            }
        }
        flush();
        g_object_unref(section);
    }
};

void collectAccels(const std::vector<MenuNode>& nodes, std::map<std::string, std::vector<const char*>>& out) {
    for (const auto& n : nodes) {
        if (n.kind == K::Submenu)
            collectAccels(n.children, out);
        if (n.kind != K::Item || n.accels.empty())
            continue;
        // Keyed by action and target together, so items sharing both pool their keys. GTK replaces
        // an action's whole list at each call, and binding item by item would keep the last one's
        // alone.
        auto& list = out[detailedAction(n.action, n.target)];
        list.insert(list.end(), n.accels.begin(), n.accels.end());
    }
}

}  // namespace

std::string menuLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '_')
            out += '_';
    }
    return out;
}

std::string recentFileTitle(const std::string& path) {
    std::string name = lastComponent(path);
    const auto dot = name.rfind('.');
    // A leading dot starts no extension: ".notes" stays whole, while "a.tar.gz" becomes "a.tar".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

MainMenu::MainMenu(bool chinese) : chinese_(chinese) {
    root_ = platform::GRef<GMenu>::adopt(g_menu_new());
    Builder b{chinese, {}};
    b.fill(root_.get(), mainMenuTable());
    recentFolders_ = platform::GRef<GMenu>::ref(b.dynamic[kRecentFoldersMenu]);
    openRecent_ = platform::GRef<GMenu>::ref(b.dynamic[kOpenRecentMenu]);
}

void MainMenu::setRecentFolders(const std::vector<std::string>& folders) {
    g_menu_remove_all(recentFolders_.get());
    for (const auto& f : folders)
        appendItem(recentFolders_.get(), newItem(menuLabel(lastComponent(f)), "app.openRecent", f.c_str()));
}

void MainMenu::setRecentFiles(const std::vector<std::string>& files) {
    g_menu_remove_all(openRecent_.get());
    if (files.empty())
        return;
    GMenu* list = g_menu_new();
    for (const auto& f : files) {
        GMenuItem* item = newItem(menuLabel(recentFileTitle(f)), "app.openRecentFile", f.c_str());
        // Two files of the same name differ only here, where the desktop
        // shows tooltips of menu items.
        g_menu_item_set_attribute(item, "tooltip", "s", f.c_str());
        appendItem(list, item);
    }
    g_menu_append_section(openRecent_.get(), nullptr, G_MENU_MODEL(list));
    g_object_unref(list);
    GMenu* clear = g_menu_new();
    appendItem(clear, newItem(chinese_ ? "清除菜单" : "Clear Menu", "app.clearRecentFiles", nullptr));
    g_menu_append_section(openRecent_.get(), nullptr, G_MENU_MODEL(clear));
    g_object_unref(clear);
}

void MainMenu::bindAccels(GtkApplication* app) {
    std::map<std::string, std::vector<const char*>> accels;
    collectAccels(mainMenuTable(), accels);
    for (auto& [action, list] : accels) {
        // GTK reads the list up to a null pointer.
        list.push_back(nullptr);
        gtk_application_set_accels_for_action(app, action.c_str(), list.data());
    }
}
