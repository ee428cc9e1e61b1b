/*
 * Turns window groups into the stored JSON and back into a restore plan, and keeps the list of
 * closed documents. On the way back, entries checks the outer array and plan then reads one entry
 * at a time. Stored data is checked for type before it is read: a broken structure rejects the
 * list or the entry, while a bad single field falls back to a default.
 */
#include "app/session.h"

#include "store/fileio.h"
#include "store/paths.h"

#include <algorithm>

namespace Session {

std::optional<nlohmann::json> encode(const std::vector<Group>& groups) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& g : groups) {
        if (g.tabs.empty())
            continue;
        nlohmann::json tabs = nlohmann::json::array();
        for (const auto& t : g.tabs) {
            nlohmann::json tab = nlohmann::json::object();
            tab["path"] = t.path;
            tab["folder"] = t.folder;
            tab["sel"] = t.sel;
            // Kept a float in the file, also for whole numbers.
            tab["scroll"] = nlohmann::json(static_cast<double>(t.scroll));
            tabs.push_back(std::move(tab));
        }
        nlohmann::json entry = nlohmann::json::object();
        entry["selected"] = g.selected;
        entry["tabs"] = std::move(tabs);
        if (g.frame)
            entry["frame"] = rectText(*g.frame);
        out.push_back(std::move(entry));
    }
    // Groups without tabs were skipped above, so this also covers a list made up only of empty
    // groups.
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::vector<nlohmann::json>> entries(const std::optional<nlohmann::json>& stored) {
    if (!stored || !stored->is_array())
        return std::nullopt;
    std::vector<nlohmann::json> out;
    for (const auto& e : *stored) {
        // One element that is not an object rejects the whole list, not just itself.
        if (!e.is_object())
            return std::nullopt;
        out.push_back(e);
    }
    return out;
}

// A plan with no tabs differs from no plan: it means the entry was readable but none of its
// documents could be restored.
std::optional<Plan> plan(const nlohmann::json& entry, const std::string& home) {
    auto tabsIt = entry.find("tabs");
    if (tabsIt == entry.end() || !tabsIt->is_array())
        return std::nullopt;
    for (const auto& t : *tabsIt)
        if (!t.is_object())
            return std::nullopt;
    const auto& stored = *tabsIt;

    Plan p;
    long long sel = 0;
    if (auto it = entry.find("selected"); it != entry.end() && it->is_number_integer())
        sel = it->get<long long>();
    // The stored index counts all stored tabs, and some may be skipped below, so the selection is
    // carried over as a path. With A, B, C stored, 2 selected and A gone, C is matched by path and
    // show becomes 1.
    std::optional<std::string> selectedPath;
    if (sel >= 0 && sel < static_cast<long long>(stored.size())) {
        const auto& t = stored[static_cast<size_t>(sel)];
        if (auto it = t.find("path"); it != t.end() && it->is_string())
            selectedPath = it->get<std::string>();
    }
    if (auto it = entry.find("frame"); it != entry.end() && it->is_string())
        p.savedFrame = rectFromText(it->get<std::string>());

    for (const auto& t : stored) {
        auto pathIt = t.find("path");
        if (pathIt == t.end() || !pathIt->is_string())
            continue;
        const std::string path = pathIt->get<std::string>();
        // The tab's document and folder are granted again: only an absolute
        // path to a regular file counts as a document.
        if (path.empty() || path[0] != '/' || !FS::isFile(path))
            continue;
        // home stands in only when no folder string was stored. A stored folder that is empty or
        // no longer a directory gives way to the document's parent, and so does an unusable home.
        std::string folder = home;
        if (auto it = t.find("folder"); it != t.end() && it->is_string())
            folder = it->get<std::string>();
        if (folder.empty() || !FS::isDir(folder))
            folder = FS::parentPath(path);
        Tab tab{path, folder, 0, 0};
        if (auto it = t.find("sel"); it != t.end() && it->is_number_integer())
            tab.sel = it->get<long long>();
        if (auto it = t.find("scroll"); it != t.end() && it->is_number())
            tab.scroll = it->get<double>();
        // The size is read before the push, so it is the index this tab is about to get. If the
        // same path is stored twice, the later tab wins.
        if (selectedPath && *selectedPath == path)
            p.show = static_cast<int>(p.tabs.size());
        p.tabs.push_back(std::move(tab));
    }
    return p;
}

void rememberClosed(std::vector<std::string>& closed, const std::string& path) {
    // Closing a again turns [a, b, c] into [b, c, a]. path must not refer to an element of closed,
    // because erasing shifts the elements while path is still needed.
    closed.erase(std::remove(closed.begin(), closed.end(), path), closed.end());
    closed.push_back(path);
}

}  // namespace Session
