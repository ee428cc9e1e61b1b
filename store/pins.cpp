/*
 * Keeps two lists of pins as JSON, one inside the writing folder with relative names and one in
 * the support directory with absolute paths and bookmarks. The read functions return the stored
 * entries, while folderPins and globalPins filter them down to documents that can be shown.
 * setPinned and pinsFollowMove read a list, change it in memory and write it back whole, choosing
 * the list by whether the path lies inside the writing folder. Nothing here locks that cycle, so
 * two changes must not overlap. pinsFollowMove must run after the move, since it takes bookmarks
 * at the new path.
 */
#include "store/pins.h"

#include "store/docio.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/support.h"
#include "store/tree.h"
#include "store/unicode.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace FS {

namespace {

using nlohmann::json;

std::string folderPinsFile(const std::string& root) {
    std::string base = norm(root);
    // norm leaves no trailing slash except on "/" itself; clearing it avoids a path that starts
    // with "//".
    if (base == "/")
        base.clear();
    return base + "/" + metaDirName(root) + "/pins.json";
}

std::string globalPinsFile() {
    return supportDir() + "/pins.json";
}

// The "pins" array of a pins file, when the file is an object holding one.
std::optional<json> pinsArray(const std::string& file) {
    std::optional<json> v = readJSON(file);
    if (!v || !v->is_object())
        return std::nullopt;
    auto it = v->find("pins");
    if (it == v->end() || !it->is_array())
        return std::nullopt;
    // The array is moved out of v, which is local and not used again.
    return std::move(*it);
}

// Canonically equivalent texts with a prefix followed by "/": answers the
// rest after the prefix (starting with "/"), or nothing.
std::optional<std::string> restAfter(const std::string& text, const std::string& prefix) {
    std::string t = nfc(text);
    std::string p = nfc(prefix) + "/";
    if (t.size() < p.size() || t.compare(0, p.size(), p) != 0)
        return std::nullopt;
    // The slash stays in the result: "a/b.md" with the prefix "a" gives "/b.md", ready to append
    // to a new name. "ab/c.md" does not match, and neither does "a" alone, which callers test for
    // first. The rest comes back in composed form.
    return t.substr(p.size() - 1);
}

std::string bookmarkOf(const std::string& path) {
    // A pin whose bookmark cannot be made is still stored, with its mark as a string, because
    // readGlobalPins gives up the whole list over one value that is not a string.
    return DocIO::bookmarkBase64(path).value_or("");
}

std::vector<std::string> relativeNames(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& p : paths)
        out.push_back(relativeName(p, root));
    return out;
}

}  // namespace

bool isSafePinEntry(std::string_view entry, std::string_view folder) {
    if (entry.empty() || !isValidUTF8(entry))
        return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = entry.find('/', start);
        std::string_view part = entry.substr(start, slash == std::string_view::npos ? entry.npos : slash - start);
        // The empty-part test also turns away a leading slash, and with it absolute paths, as well
        // as "a//b" and a trailing slash.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    // The joined path is checked once more as a whole. This also refuses entries when folder is
    // empty or "/", since isInside finds nothing inside those.
    return isInside(std::string(folder) + "/" + std::string(entry), folder);
}

std::vector<std::string> readFolderPins(const std::string& root) {
    std::vector<std::string> out;
    std::optional<json> pins = pinsArray(folderPinsFile(root));
    if (!pins)
        return out;
    for (const json& p : *pins) {
        // One entry of another type voids the whole list instead of being skipped.
        if (!p.is_string())
            return {};
        out.push_back(p.get<std::string>());
    }
    return out;
}

void writeFolderPins(const std::vector<std::string>& pins, const std::string& root) {
    std::string file = folderPinsFile(root);
    // An existing file is still rewritten with an empty array, so that removing the last pin is
    // recorded.
    if (pins.empty() && !exists(file))
        return;
    writeJSONIfChanged(json{{"v", 1}, {"pins", pins}}, file);
}

std::vector<std::string> folderPins(const std::string& folder) {
    std::vector<std::string> out;
    if (folder.empty())
        return out;
    std::vector<std::string> kept;
    for (const std::string& entry : readFolderPins(folder)) {
        if (!isMarkdownName(entry) || !isSafePinEntry(entry, folder))
            continue;
        std::string path = folder + "/" + entry;
        if (!isFile(path))
            continue;
        bool seen = false;
        // Two spellings of one name that differ only in Unicode composition count as the same pin;
        // the first keeps its place.
        for (const std::string& k : kept)
            seen = seen || sameText(k, entry);
        if (seen)
            continue;
        kept.push_back(entry);
        out.push_back(std::move(path));
    }
    return out;
}

std::vector<GlobalPin> readGlobalPins() {
    std::vector<GlobalPin> out;
    std::optional<json> pins = pinsArray(globalPinsFile());
    if (!pins)
        return out;
    for (const json& p : *pins) {
        if (!p.is_object())
            return {};
        GlobalPin pin;
        // Keys other than "path" and "mark" are carried too, so they survive a rewrite of the
        // list.
        for (auto it = p.begin(); it != p.end(); ++it) {
            if (!it.value().is_string())
                return {};
            pin[it.key()] = it.value().get<std::string>();
        }
        out.push_back(std::move(pin));
    }
    return out;
}

void writeGlobalPins(const std::vector<GlobalPin>& pins) {
    std::string file = globalPinsFile();
    if (pins.empty() && !exists(file))
        return;
    json list = json::array();
    for (const GlobalPin& p : pins)
        list.push_back(json(p));
    writeJSONIfChanged(json{{"v", 1}, {"pins", std::move(list)}}, file);
}

std::vector<std::string> globalPins() {
    std::vector<GlobalPin> entries = readGlobalPins();
    const std::string writing = root();
    std::vector<std::string> out;
    bool repaired = false;
    // Entries are taken by reference because a repaired path must reach the list that is written
    // back. Pins skipped below stay in that list, so a document that is away for now keeps its
    // pin.
    for (GlobalPin& entry : entries) {
        auto path = entry.find("path");
        if (path == entry.end())
            continue;
        std::string candidate;
        if (exists(path->second)) {
            candidate = path->second;
        } else {
            auto mark = entry.find("mark");
            if (mark == entry.end())
                continue;
            std::optional<std::string> found = DocIO::resolveBookmarkBase64(mark->second);
            // A bookmark can lead to a document that was thrown away; it is then not shown, and
            // the stored path stays unchanged.
            if (!found || !exists(*found) || Paths::isInTrash(*found))
                continue;
            path->second = *found;
            repaired = true;
            candidate = *found;
        }
        if (!isMarkdownName(candidate))
            continue;
        // Documents inside the writing folder belong to folderPins and would otherwise be listed
        // twice.
        if (!writing.empty() && isInside(candidate, writing))
            continue;
        bool seen = false;
        // Paths::same also catches two routes to one file, such as a path through a symbolic link.
        for (const std::string& earlier : out)
            seen = seen || Paths::same(earlier, candidate);
        if (!seen)
            out.push_back(std::move(candidate));
    }
    if (repaired)
        writeGlobalPins(entries);
    return out;
}

void setPinned(const std::string& path, bool on) {
    const std::string writing = root();
    if (isInside(path, writing)) {
        std::string rel = relativeName(path, writing);
        // The list starts from folderPins, so this write also drops entries that are unsafe,
        // repeated or without a file.
        std::vector<std::string> list = relativeNames(folderPins(writing), writing);
        // Removing before adding gives one entry at the end, whether or not the document was
        // pinned already.
        std::erase_if(list, [&](const std::string& e) { return sameText(e, rel); });
        if (on && isSafePinEntry(rel, writing))
            list.push_back(rel);
        writeFolderPins(list, writing);
        return;
    }
    std::vector<GlobalPin> list = readGlobalPins();
    std::erase_if(list, [&](const GlobalPin& p) {
        auto it = p.find("path");
        return Paths::same(it == p.end() ? std::string() : it->second, path);
    });
    if (on)
        list.push_back({{"path", path}, {"mark", bookmarkOf(path)}});
    writeGlobalPins(list);
}

void pinsFollowMove(const std::string& oldPath, const std::string& newPath) {
    const std::string writing = root();
    if (isInside(oldPath, writing)) {
        const std::string oldName = relativeName(oldPath, writing);
        std::optional<std::string> newName;
        if (!newPath.empty() && isInside(newPath, writing))
            newName = relativeName(newPath, writing);
        // The stored entries are needed here: the files have already left their old paths, so
        // folderPins would find them missing and drop the very pins to be carried.
        std::vector<std::string> raw = readFolderPins(writing);
        std::vector<std::string> list;
        std::vector<std::string> leaving;
        for (const std::string& entry : raw) {
            // An entry that could name something outside the folder is left
            // exactly as it is: never rewritten, never carried out.
            if (!isSafePinEntry(entry, writing)) {
                list.push_back(entry);
                continue;
            }
            // What follows the moved item's name: nothing for the item itself, "/x.md" for a
            // document below a moved folder. With "a" renamed to "b", the entry "a/x.md" has the
            // rest "/x.md" and becomes "b/x.md".
            std::optional<std::string> rest;
            if (sameText(entry, oldName))
                rest = "";
            else
                rest = restAfter(entry, oldName);
            if (!rest) {
                list.push_back(entry);
                continue;
            }
            if (newName) {
                std::string moved = *newName + *rest;
                list.push_back(isSafePinEntry(moved, writing) ? moved : entry);
            } else if (!newPath.empty()) {
                // The document left the writing folder, so its pin changes to the global list.
                // When newPath is empty neither branch applies and the pin is dropped.
                leaving.push_back(newPath + *rest);
            }
        }
        if (list != raw)
            writeFolderPins(list, writing);
        if (!leaving.empty()) {
            std::vector<GlobalPin> global = readGlobalPins();
            for (const std::string& p : leaving)
                global.push_back({{"path", p}, {"mark", bookmarkOf(p)}});
            writeGlobalPins(global);
        }
        return;
    }

    std::vector<GlobalPin> global = readGlobalPins();
    std::vector<GlobalPin> kept;
    std::vector<std::string> entering;
    bool changed = false;
    for (GlobalPin& entry : global) {
        auto path = entry.find("path");
        std::optional<std::string> rest;
        // Both tests compare text only, and an entry without a path matches neither and is kept as
        // it is.
        if (path != entry.end())
            rest = sameText(path->second, oldPath) ? std::optional<std::string>("") : restAfter(path->second, oldPath);
        if (!rest) {
            kept.push_back(std::move(entry));
            continue;
        }
        changed = true;
        if (newPath.empty())
            continue;
        std::string moved = newPath + *rest;
        if (!writing.empty() && isInside(moved, writing)) {
            std::string rel = relativeName(moved, writing);
            if (isSafePinEntry(rel, writing))
                entering.push_back(rel);
            continue;
        }
        // The pin is built anew, with a bookmark taken at the new place instead of the old mark.
        kept.push_back({{"path", moved}, {"mark", bookmarkOf(moved)}});
    }
    if (changed)
        writeGlobalPins(kept);
    if (!entering.empty()) {
        // The files now lie inside the writing folder, so their pins go after those already there.
        // A pin that was present before is filtered out as a repeat when folderPins next reads the
        // list.
        std::vector<std::string> list = relativeNames(folderPins(writing), writing);
        list.insert(list.end(), entering.begin(), entering.end());
        writeFolderPins(list, writing);
    }
}

}  // namespace FS
