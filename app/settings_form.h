// The settings form: six groups of controls, each bound both ways to the look
// store. There is no Apply step: every change is stored at once, and a change
// made anywhere else (the menu, a page, the folder chooser) shows here at
// once. The form keeps no values of its own.
#pragma once

#include "look/look_store.h"

#include <adwaita.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

class SettingsForm {
public:
    // `chooseFolder` runs "Change…" of the writing folder with the window
    // that shows the form.
    SettingsForm(LookStore& look, std::function<void(GtkWidget* form)> chooseFolder);
    ~SettingsForm();
    SettingsForm(const SettingsForm&) = delete;
    SettingsForm& operator=(const SettingsForm&) = delete;

    // The form's widget (an AdwPreferencesPage), owned by the form.
    GtkWidget* widget() const { return page_; }
    // Run after the number of snippet rows changed: the form's height
    // follows its content.
    std::function<void()> onRowsChanged;
    // The form takes its content's height up to `pixels` and scrolls beyond.
    void setMaxHeight(int pixels);

private:
    struct SnippetRow {
        GtkWidget* row = nullptr;
        GtkEditable* abbr = nullptr;
        GtkEditable* text = nullptr;
        gulong abbrHandler = 0, textHandler = 0;
    };

    GtkWidget* themeGroup();
    GtkWidget* typographyGroup();
    GtkWidget* focusGroup();
    GtkWidget* headingsGroup();
    GtkWidget* folderGroup();
    GtkWidget* snippetsGroup();
    GtkWidget* switchRow(const char* name, const std::string& title, const std::string& subtitle,
                         bool (LookStore::*get)() const, void (LookStore::*set)(bool));
    SnippetRow& addSnippetRow(const Snippet& s);
    void editSnippet(const std::string& id, GtkEditable* field);
    void removeSnippet(const std::string& id);
    void addSnippet();

    // Brings the controls of `key` in line with the store, with their own
    // handlers blocked so that nothing is written back.
    void sync(std::string_view key);
    void syncSnippets();
    void applyHeight();

    LookStore& look_;
    std::function<void(GtkWidget*)> chooseFolder_;
    GtkWidget* page_ = nullptr;
    unsigned listener_ = 0;
    // Widgets and the handlers to block while syncing, by store key.
    struct Bound {
        GObject* object;
        gulong handler;
        std::function<void()> sync;
    };
    std::multimap<std::string, Bound, std::less<>> bound_;
    std::map<std::string, GtkWidget*> swatches_;
    GtkAdjustment* fontSize_ = nullptr;
    GtkWidget* fontSizeValue_ = nullptr;
    GtkWidget* folderText_ = nullptr;
    GtkWidget* snippetGroup_ = nullptr;
    GtkWidget* addRow_ = nullptr;
    int maxHeight_ = -1;
    std::map<std::string, SnippetRow> rows_;  // by snippet id
    gulong darkHandler_ = 0;
};

// The text shown for a font size: its whole-number part and " px".
std::string fontSizeText(double size);
