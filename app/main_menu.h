// The main menu's model, made once from the menu table in the interface
// language of the moment, and the application's shortcuts for it. Only the
// dynamic submenus (Recent Folders, Open Recent) change afterwards; every
// title stays as built.
#pragma once

#include "platform/gobject_ptr.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

class MainMenu {
public:
    explicit MainMenu(bool chinese);

    GMenuModel* model() const { return G_MENU_MODEL(root_.get()); }
    bool chinese() const { return chinese_; }

    // One item per folder (its last component), in this order.
    void setRecentFolders(const std::vector<std::string>& folders);
    // One item per file (its name without extension), then "Clear Menu";
    // nothing at all for an empty list.
    void setRecentFiles(const std::vector<std::string>& files);

    // Binds every shortcut of the table, hidden items included.
    static void bindAccels(GtkApplication* app);

private:
    platform::GRef<GMenu> root_;
    platform::GRef<GMenu> recentFolders_;
    platform::GRef<GMenu> openRecent_;
    bool chinese_;
};

// A title as the menu shows it: GTK reads "_" as a mnemonic mark, so a file
// name's own underscores are doubled.
std::string menuLabel(const std::string& text);
// What Open Recent shows for a path: its last component without extension.
std::string recentFileTitle(const std::string& path);
