/*
 * Builds the JSON record a sidebar draws its lists from, and the short place names in it.
 * Shell::sidebarLists hands over the window's folder, the stored recent lists and the
 * application's set of authorized paths. Pins are gathered first, because their keys both extend
 * that set and keep pinned documents out of the recent list. Each document shown then goes through
 * fileInfo, which asks folderTitle to name its parent folder.
 */
#include "app/sidebar_lists.h"

#include "platform/lang.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/tree.h"

#include <string_view>

namespace {

constexpr size_t kRecentShown = 5;
constexpr size_t kPlacesShown = 6;
constexpr std::string_view kSeparator = " \u203a ";

// The non-empty parts of a path text.
std::vector<std::string> parts(std::string_view text) {
    // Leading, trailing and doubled slashes give no part: "/a//b/" yields "a" and "b". After the
    // last part start becomes size + 1, which ends the loop.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos)
            slash = text.size();
        if (slash > start)
            out.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// The list must not be empty, which folderTitle checks before each call. Three parts a, b, c give
// "b › c".
std::string lastTwo(const std::vector<std::string>& p) {
    return p.size() == 1 ? p[0] : p[p.size() - 2] + std::string(kSeparator) + p.back();
}

// The rest of text after base + "/", or nothing when text is neither base
// nor below it.
std::optional<std::string_view> below(std::string_view text, std::string_view base) {
    // An empty view means text is base itself, which callers tell apart from no value at all.
    if (text == base)
        return std::string_view();
    // The slash test keeps a sibling with a longer name out: "/home/ab" is not below "/home/a".
    if (text.size() > base.size() && text.substr(0, base.size()) == base && text[base.size()] == '/')
        return text.substr(base.size() + 1);
    return std::nullopt;
}

}  // namespace

std::string folderTitle(const std::string& folder, const std::string& home) {
    // The cloud drive lies inside the home folder: it is tested first.
    const std::string cloud = home + "/Library/Mobile Documents/com~apple~CloudDocs";
    if (auto rest = below(folder, cloud)) {
        const auto p = parts(*rest);
        const std::string label = platform::tr("iCloud Drive", "iCloud 云盘");
        if (p.empty())
            return label;
        // The label stays only while there is room for it: Notes directly in the drive reads
        // "iCloud Drive › Notes", but Notes/Work reads "Notes › Work".
        return p.size() == 1 ? label + std::string(kSeparator) + p[0] : lastTwo(p);
    }
    if (auto rest = below(folder, home)) {
        const auto p = parts(*rest);
        return p.empty() ? platform::tr("Home", "个人") : lastTwo(p);
    }
    const auto p = parts(folder);
    // Only the root has no parts left here.
    return p.empty() ? "/" : lastTwo(p);
}

nlohmann::json fileInfo(const std::string& path) {
    const double m = FS::mtime(path);
    return {
        {"path", path},
        {"name", FS::lastComponent(path)},
        {"mtime", m},
        {"ctime", m},
        {"where", folderTitle(FS::parentPath(path))},
    };
}

nlohmann::json sidebarListsFor(const std::string& folder, const std::vector<std::string>& recentFiles,
                               const std::vector<std::string>& recentFolders,
                               std::set<std::string>& authorizedPaths) {
    std::vector<std::string> pins = FS::folderPins(FS::root());
    for (auto& p : FS::globalPins())
        pins.push_back(std::move(p));
    std::set<std::string> pinKeys;
    for (const auto& p : pins) {
        pinKeys.insert(Paths::key(p));
        // Only absolute pins are granted. The set belongs to the caller, so the grant outlasts
        // this call.
        if (!p.empty() && p[0] == '/')
            authorizedPaths.insert(Paths::key(p));
    }

    // FS::isInside holds nothing for an empty folder, so a window without
    // one lists every pin and every recent document.
    nlohmann::json pinInfo = nlohmann::json::array();
    for (const auto& p : pins)
        if (!FS::isInside(p, folder))
            pinInfo.push_back(fileInfo(p));

    nlohmann::json recent = nlohmann::json::array();
    for (const auto& f : recentFiles) {
        // The limit counts accepted entries, so skipped ones use up no place: with 12 remembered
        // documents, 7 of them inside the folder, the other 5 can still appear.
        if (recent.size() == kRecentShown)
            break;
        // Pinned documents are left out by key, since the pin list already carries them.
        if (FS::isMarkdownName(f) && !FS::isInside(f, folder) && FS::exists(f) && !pinKeys.count(Paths::key(f)))
            recent.push_back(fileInfo(f));
    }

    const std::string root = FS::root();
    nlohmann::json places = nlohmann::json::array();
    for (const auto& f : recentFolders) {
        if (places.size() == kPlacesShown)
            break;
        // The window's own folder is already on show, and the root is reported separately as
        // "home".
        if (Paths::same(f, folder) || Paths::same(f, root))
            continue;
        places.push_back({{"path", f}, {"name", FS::lastComponent(f)}});
    }

    // "home" is the writing root from FS::root(), not the user's home folder that folderTitle
    // names.
    return {
        {"pins", pins},
        {"pinInfo", std::move(pinInfo)},
        {"recent", std::move(recent)},
        {"home", root},
        {"missing", !FS::isDir(folder)},
        {"isHome", Paths::same(folder, root)},
        {"places", std::move(places)},
    };
}
