// The remembered documents ("recentFiles", at most 12, one entry per path
// key) and folders ("recents", at most 8, one entry per exact text), and the
// menu items that open or clear them.
#include "app/shell.h"

#include "app/sidebar_lists.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "store/unicode.h"
#include "window/doc_win.h"

namespace {

constexpr size_t kRecentFiles = 12;
constexpr size_t kRecentFolders = 8;

// A stored list; anything but an array reads as empty, and entries that are
// not strings are skipped.
std::vector<std::string> stringList(const std::optional<nlohmann::json>& v) {
    std::vector<std::string> out;
    if (v && v->is_array())
        for (const auto& e : *v)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

}  // namespace

std::vector<std::string> Shell::recentFiles() const {
    return stringList(ud().get("recentFiles"));
}

std::vector<std::string> Shell::recentFolders() const {
    auto folders = stringList(ud().get("recents"));
    std::erase_if(folders, [](const std::string& f) { return !FS::isDir(f); });
    return folders;
}

void Shell::addRecentFile(const std::string& path) {
    // The settings and the menu hold text: a name that is not valid UTF-8
    // could only be kept there changed, and would then open nothing.
    if (!FS::isValidUTF8(path))
        return;
    auto files = recentFiles();
    if (!files.empty() && files.front() == path)
        return;
    const std::string key = Paths::key(path);
    std::erase_if(files, [&](const std::string& f) { return f == path || Paths::key(f) == key; });
    files.insert(files.begin(), path);
    if (files.size() > kRecentFiles)
        files.resize(kRecentFiles);
    ud().set("recentFiles", files);
    menuDirty = true;
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::forgetRecentFile(const std::string& path) {
    const std::string key = Paths::key(path);
    auto files = recentFiles();
    std::erase_if(files, [&](const std::string& f) { return f == path || Paths::key(f) == key; });
    ud().set("recentFiles", files);
    menuDirty = true;
    sendToReadyPages("void oq.listsChanged()");
}

void Shell::noteRecentFolder(const std::string& folder) {
    if (!FS::isValidUTF8(folder))
        return;
    auto folders = stringList(ud().get("recents"));
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentFolders)
        folders.resize(kRecentFolders);
    ud().set("recents", folders);
    menuDirty = true;
}

void Shell::openRecent(const std::string& folder) {
    if (FS::isDir(folder)) {
        setFolder(folder, nullptr, true);
        return;
    }
    auto folders = stringList(ud().get("recents"));
    std::erase(folders, folder);
    ud().set("recents", folders);
    buildMainMenu();
}

void Shell::openRecentFile(const std::string& path) {
    authorize(path, Grant::Paths);
    openFileIn(path, nullptr, true, std::nullopt);
}

void Shell::clearRecentFiles() {
    // The sidebars see the empty list the next time they ask for it.
    ud().remove("recentFiles");
    buildMainMenu();
}

nlohmann::json Shell::sidebarLists(DocWin& win) {
    return sidebarListsFor(win.folder, recentFiles(), recentFolders(), authorizedPaths);
}
