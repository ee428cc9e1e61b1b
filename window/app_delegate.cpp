/*
 * Holds the delegate's own state: the first-run answer, the granted paths and the saves under way.
 * Grants and saves are both stored under Paths::key, so lookups must use the same key.
 */
#include "window/app_delegate.h"

#include "store/paths.h"
#include "store/root.h"

#include <sys/stat.h>

bool isFirstRun(const platform::Defaults& ud) {
    return !ud.has("look") && !ud.has("prefs") && !ud.has("session");
}

bool AppDelegate::firstRun() {
    // Asked once and kept, because storing any of those defaults later would turn the answer to
    // false.
    if (!firstRun_)
        firstRun_ = isFirstRun(ud_);
    return *firstRun_;
}

void AppDelegate::authorize(const std::optional<std::string>& path, Grant set) {
    if (!path || path->empty() || (*path)[0] != '/')
        return;
    (set == Grant::Dirs ? authorizedDirs : authorizedPaths).insert(Paths::key(*path));
}

AppDelegate::SaveMark::SaveMark(std::weak_ptr<std::map<std::string, int>> counts, std::string key)
    : counts_(std::move(counts)), key_(std::move(key)) {
    if (auto c = counts_.lock())
        ++(*c)[key_];
}

AppDelegate::SaveMark::~SaveMark() {
    auto c = counts_.lock();
    if (!c)
        return;
    // Saves of one path share a count: with two marks the first release leaves 1 and isSaving
    // stays true, and the second erases the entry. A mark that outlives the delegate finds no map
    // and does nothing.
    auto it = c->find(key_);
    if (it != c->end() && --it->second <= 0)
        c->erase(it);
}

platform::dispatch::MainThreadHolder<AppDelegate::SaveMark> AppDelegate::markSave(const std::string& path) {
    return platform::dispatch::MainThreadHolder<SaveMark>(std::make_shared<SaveMark>(saving_, Paths::key(path)));
}

bool AppDelegate::isSaving(const std::string& path) const {
    return !saving_->empty() && saving_->count(Paths::key(path));
}

nlohmann::json AppDelegate::sidebarLists(DocWin& win) {
    const std::string root = FS::root();
    struct stat st {};
    // stat follows links, so a link to an existing folder is not reported missing.
    const bool isDir = !win.folder.empty() && ::stat(win.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return {
        {"pins", nlohmann::json::array()},
        {"pinInfo", nlohmann::json::array()},
        {"recent", nlohmann::json::array()},
        {"home", root},
        {"missing", !isDir},
        {"isHome", Paths::same(win.folder, root)},
        {"places", nlohmann::json::array()},
    };
}
