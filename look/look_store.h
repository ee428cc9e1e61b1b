// The one shared store of the editor's appearance and the user's snippets.
//
// Every assignment of a look value goes through its setter, which saves: the
// eight look values are written as one dictionary under "look" in the user
// defaults, then the store tells its listeners which key changed (the shell
// sends the look to every ready page and updates the menu from there; the
// settings window redraws the control of that key). Snippets are kept in
// "snippets.json" in the support directory. Main thread only.
#pragma once

#include "look/snippet.h"
#include "platform/defaults.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LookStore {
public:
    // The program's store, made on first use; making it reads nothing.
    static LookStore& shared();

    LookStore() = default;
    LookStore(const LookStore&) = delete;
    LookStore& operator=(const LookStore&) = delete;

    static const std::vector<std::string>& themes();  // system, light, dark
    static const std::vector<std::string>& widths();  // standard, wide, full

    // Adopts the defaults store and reads "look" and "snippets.json". Calls no
    // callback; writes "look" only on a fresh first run or to repair a theme.
    void load(platform::Defaults& ud, bool firstRun);
    // Writes the look dictionary and tells the listeners that `key` changed
    // (neither while loading).
    void save(std::string_view key);

    // {"theme", "fontSize", "lineHeight", "width", "numbering", "focusDim",
    // "focusCenter", "onlyMine"}.
    nlohmann::json lookDict() const;
    // The snippet list the page receives.
    nlohmann::json snippetsForPage() const;
    // The page's "look" command: only a known theme or width, or a Bool for
    // the three focus/own-words flags; other keys are ignored.
    void applyFromPage(const std::string& key, const std::optional<nlohmann::json>& value);
    // Writes "snippets.json" (failures ignored).
    void saveSnippets();
    // Advance the theme or the width to the next value of its list (a value
    // outside the list counts as the first); the setter saves.
    void cycleTheme();
    void cycleWidth();

    // Called after every change with what changed: a key of the look
    // dictionary, "snippets" or "writingFolder". Look values and snippets are
    // saved before. Nothing is told while the store loads. A listener may
    // remove itself or others while it runs.
    using Listener = std::function<void(std::string_view key)>;
    unsigned listen(Listener listener);
    void unlisten(unsigned token);

    const std::string& theme() const { return theme_; }
    double fontSize() const { return fontSize_; }
    const std::string& lineHeight() const { return lineHeight_; }
    const std::string& width() const { return width_; }
    bool numbering() const { return numbering_; }
    bool focusDim() const { return focusDim_; }
    bool focusCenter() const { return focusCenter_; }
    bool onlyMine() const { return onlyMine_; }
    const std::vector<Snippet>& snippets() const { return snippets_; }

    // Each setter saves, also when the value does not change.
    void setTheme(std::string v);
    void setFontSize(double v);
    void setLineHeight(std::string v);
    void setWidth(std::string v);
    void setNumbering(bool v);
    void setFocusDim(bool v);
    void setFocusCenter(bool v);
    void setOnlyMine(bool v);
    // Saves the list to its file, then tells the listeners.
    void setSnippets(std::vector<Snippet> v);

    // The writing folder the settings show; never stored here. Setting it
    // tells the listeners ("writingFolder").
    const std::string& writingFolder() const { return writingFolder_; }
    void setWritingFolder(std::string v);

private:
    platform::Defaults& ud();
    void notify(std::string_view key);

    platform::Defaults* ud_ = nullptr;  // the program's defaults until load()
    bool loading_ = false;
    std::string theme_ = "system";
    double fontSize_ = 16;
    std::string lineHeight_ = "comfortable";
    std::string width_ = "standard";
    bool numbering_ = false;
    bool focusDim_ = true;
    bool focusCenter_ = true;
    bool onlyMine_ = true;
    std::vector<Snippet> snippets_;
    std::string writingFolder_;
    std::map<unsigned, Listener> listeners_;
    unsigned nextToken_ = 1;
    // "snippets.json" was there but could not be read or did not decode: it
    // is set aside before the first save replaces it.
    bool keepAsideBeforeSave_ = false;
};
