/*
 * Keeps the look values and snippets in memory, writes changes out and tells listeners. A look
 * setter assigns its member and calls save, which stores the whole dictionary before anyone is
 * told. Snippets take their own path to a file, and the writing folder is only announced. Loading
 * runs through the same setters with loading_ set, which silences both writing and telling, so
 * load must clear that flag on each way out.
 */
#include "look/look_store.h"

#include "store/filecmds.h"
#include "store/fileio.h"
#include "store/support.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

bool inList(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

std::string snippetsFile() {
    return FS::supportDir() + "/snippets.json";
}

}  // namespace

LookStore& LookStore::shared() {
    static LookStore store;
    return store;
}

const std::vector<std::string>& LookStore::themes() {
    // The order is the order cycleTheme steps through: system, light, dark, then system again.
    static const std::vector<std::string> list = {"system", "light", "dark"};
    return list;
}

const std::vector<std::string>& LookStore::widths() {
    static const std::vector<std::string> list = {"standard", "wide", "full"};
    return list;
}

platform::Defaults& LookStore::ud() {
    return ud_ ? *ud_ : platform::defaults();
}

void LookStore::load(platform::Defaults& store, bool firstRun) {
    // Only the address is kept, so the defaults store must outlive its use here.
    ud_ = &store;
    loading_ = true;
    auto stored = store.get("look");
    // A first run that already finds a look dictionary does not count as fresh, so its missing
    // values get the ordinary defaults.
    const bool fresh = firstRun && !(stored && stored->is_object());
    const nlohmann::json d = stored && stored->is_object() ? *stored : nlohmann::json::object();

    // A value of the wrong type counts as missing; reading it without the check would throw.
    auto str = [&](const char* k, const std::string& def) {
        auto it = d.find(k);
        return it != d.end() && it->is_string() ? it->get<std::string>() : def;
    };
    auto flag = [&](const char* k, bool def) {
        auto it = d.find(k);
        return it != d.end() && it->is_boolean() ? it->get<bool>() : def;
    };
    setTheme(str("theme", "system"));
    auto fs = d.find("fontSize");
    setFontSize(fs != d.end() && fs->is_number() ? fs->get<double>() : 16);
    setLineHeight(str("lineHeight", "comfortable"));
    setWidth(str("width", "standard"));
    setNumbering(flag("numbering", false));
    setFocusDim(flag("focusDim", true));
    // A brand-new user starts without typewriter centring.
    setFocusCenter(flag("focusCenter", !fresh));
    setOnlyMine(flag("onlyMine", true));

    // A decoded list is assigned while loading, so it is not written straight back. With no file
    // at all, the list and the flag stay as they were.
    if (auto bytes = FS::readFile(snippetsFile())) {
        if (auto list = decodeSnippets(*bytes))
            setSnippets(std::move(*list));
        else
            keepAsideBeforeSave_ = true;
    } else if (FS::exists(snippetsFile())) {
        // There, but not readable as a file (permissions, an I/O error, a
        // folder or a pipe): it may hold the user's snippets all the same.
        keepAsideBeforeSave_ = true;
    }

    // The theme is the one value checked against its list here. Loading ends before the write,
    // which goes to the store directly, so no listener is told.
    if (inList(themes(), theme_)) {
        loading_ = false;
        if (fresh)
            store.set("look", lookDict());
    } else {
        // Assigned without the setter, which would skip the write while loading_ is still set.
        theme_ = "light";
        loading_ = false;
        store.set("look", lookDict());
    }
}

// The key only names the change for the listeners; the whole dictionary is written each time.
// Writing comes first, so a listener that reads the defaults finds the new value.
void LookStore::save(std::string_view key) {
    if (loading_)
        return;
    ud().set("look", lookDict());
    notify(key);
}

unsigned LookStore::listen(Listener listener) {
    // Tokens count up and are not handed out again unless the counter wraps, so a late unlisten
    // with an old token cannot remove a newer listener.
    const unsigned token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void LookStore::unlisten(unsigned token) {
    listeners_.erase(token);
}

void LookStore::notify(std::string_view key) {
    if (loading_)
        return;
    // Listeners may come and go while they are told: each one still listening
    // when its turn comes is told once.
    std::vector<unsigned> tokens;
    // Walking a list of tokens instead of the map keeps the loop valid when a listener erases
    // entries. One added during the round is not in the list and first hears the next change.
    for (const auto& [token, _] : listeners_)
        tokens.push_back(token);
    for (unsigned token : tokens) {
        auto it = listeners_.find(token);
        if (it == listeners_.end())
            continue;
        // A copy is called, because a listener that removes itself would otherwise destroy the
        // function while it runs. A listener may also call a setter: the inner round then finishes
        // first, so later listeners hear the inner key before the outer one.
        Listener l = it->second;
        l(key);
    }
}

// load reads these same key names; renaming one here alone would lose the stored value at the next
// start.
nlohmann::json LookStore::lookDict() const {
    return {
        {"theme", theme_},           {"fontSize", fontSize_},   {"lineHeight", lineHeight_},
        {"width", width_},           {"numbering", numbering_}, {"focusDim", focusDim_},
        {"focusCenter", focusCenter_}, {"onlyMine", onlyMine_},
    };
}

nlohmann::json LookStore::snippetsForPage() const {
    // The leading :: reaches the free function, which the member of the same name hides.
    return ::snippetsForPage(snippets_);
}

void LookStore::applyFromPage(const std::string& key, const std::optional<nlohmann::json>& value) {
    if (key == "theme" || key == "width") {
        if (!value || !value->is_string())
            return;
        std::string v = value->get<std::string>();
        if (key == "theme" && inList(themes(), v))
            setTheme(std::move(v));
        else if (key == "width" && inList(widths(), v))
            setWidth(std::move(v));
        return;
    }
    // For the three flags, a missing or non-Bool value sets the flag to what it already is, which
    // still saves and tells the listeners. An unknown theme or width above does neither.
    const bool isBool = value && value->is_boolean();
    if (key == "focusDim")
        setFocusDim(isBool ? value->get<bool>() : focusDim_);
    else if (key == "focusCenter")
        setFocusCenter(isBool ? value->get<bool>() : focusCenter_);
    else if (key == "onlyMine")
        setOnlyMine(isBool ? value->get<bool>() : onlyMine_);
}

namespace {

const std::string& nextInList(const std::vector<std::string>& list, const std::string& v) {
    const auto it = std::find(list.begin(), list.end(), v);
    // A value outside the list counts as index 0, so the second entry follows it: "full" wraps to
    // "standard", while an unknown width gives "wide".
    const size_t i = it == list.end() ? 0 : size_t(it - list.begin());
    return list[(i + 1) % list.size()];
}

}  // namespace

void LookStore::cycleTheme() {
    setTheme(nextInList(themes(), theme_));
}

void LookStore::cycleWidth() {
    setWidth(nextInList(widths(), width_));
}

void LookStore::saveSnippets() {
    const std::string dir = FS::supportDir();
    FS::makeDirs(dir);
    if (keepAsideBeforeSave_) {
        // A file the user edited by hand into something that no longer
        // decodes, or one that could not be read, keeps its snippets under
        // another name (never over an earlier copy); if it cannot be moved,
        // it is not overwritten either.
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::time(nullptr)));
        const std::string aside = FS::uniquePath(dir, "snippets.json.bad-" + std::string(buf, res.ptr), "");
        // A failed rename is harmless if the file is gone by now. If it is still there, nothing is
        // written and the flag stays set, so the next save tries again; the new list then lives in
        // memory only.
        if (std::rename(snippetsFile().c_str(), aside.c_str()) != 0 && FS::exists(snippetsFile()))
            return;
        keepAsideBeforeSave_ = false;
    }
    FS::writeAtomic(snippetsFile(), encodeSnippets(snippets_));
}

// In each setter the assignment must come before save, which builds the dictionary from the
// members.
void LookStore::setTheme(std::string v) { theme_ = std::move(v); save("theme"); }
void LookStore::setFontSize(double v) { fontSize_ = v; save("fontSize"); }
void LookStore::setLineHeight(std::string v) { lineHeight_ = std::move(v); save("lineHeight"); }
void LookStore::setWidth(std::string v) { width_ = std::move(v); save("width"); }
void LookStore::setNumbering(bool v) { numbering_ = v; save("numbering"); }
void LookStore::setFocusDim(bool v) { focusDim_ = v; save("focusDim"); }
void LookStore::setFocusCenter(bool v) { focusCenter_ = v; save("focusCenter"); }
void LookStore::setOnlyMine(bool v) { onlyMine_ = v; save("onlyMine"); }

void LookStore::setSnippets(std::vector<Snippet> v) {
    // While loading only the list in memory changes; writing it back then would replace the file
    // that was just read.
    snippets_ = std::move(v);
    if (loading_)
        return;
    saveSnippets();
    notify("snippets");
}

// Not part of the look dictionary, so this tells the listeners without saving.
void LookStore::setWritingFolder(std::string v) {
    writingFolder_ = std::move(v);
    notify("writingFolder");
}
