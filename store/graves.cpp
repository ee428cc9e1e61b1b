#include "store/graves.h"

#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/local_index.h"
#include "store/metadir.h"
#include "store/move.h"
#include "store/search.h"
#include "store/side.h"
#include "store/side_merge.h"
#include "store/tree.h"
#include "store/unicode.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using json = nlohmann::json;

namespace Graves {
namespace {

bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::vector<std::string> documentsOf(const std::string& path) {
    // A link to a folder goes to the Trash alone; the documents it leads to
    // stay, and so do their histories.
    struct stat st;
    if (!FS::isDir(path) || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
        return {path};
    FS::DirIDSet visited;
    if (std::optional<FS::DirID> id = FS::dirID(path))
        visited.insert(*id);
    std::vector<std::string> files;
    FS::markdownFiles(path, visited, files);
    return files;
}

std::string newID() {
    gchar* uuid = g_uuid_string_random();
    std::string id = FS::lowerRoot(uuid);
    g_free(uuid);
    return id;
}

// The manifest is written once, into a grave that nobody else knows yet.
bool writeOnce(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string_view rest = bytes;
    bool ok = true;
    while (ok && !rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            rest.remove_prefix(static_cast<size_t>(n));
    }
    return close(fd) == 0 && ok;
}

// The manifest names folders and files inside the grave and paths below the
// restored item; it is read back from disk, so only these shapes are taken:
// "h<digits>", "s<digits>.json", and a "rel" that is empty or "/..." without
// "." or ".." parts.
bool validEntry(const json& entry) {
    static const std::regex history("h[0-9]+");
    static const std::regex side("s[0-9]+\\.json");
    if (entry.contains("h") && !std::regex_match(entry["h"].get_ref<const std::string&>(), history))
        return false;
    if (entry.contains("s") && !std::regex_match(entry["s"].get_ref<const std::string&>(), side))
        return false;
    std::string rel = entry.value("rel", "");
    if (rel.empty())
        return true;
    if (rel[0] != '/' || rel.find('\0') != std::string::npos)
        return false;
    for (size_t start = 1; start <= rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string_view part(rel.data() + start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// An array of objects whose values are all strings, else nothing.
std::optional<json> readManifest(const std::string& grave) {
    std::optional<json> manifest = FS::readJSON(grave + "/manifest.json");
    if (!manifest || !manifest->is_array())
        return std::nullopt;
    for (const json& entry : *manifest) {
        if (!entry.is_object())
            return std::nullopt;
        for (const auto& [key, value] : entry.items()) {
            if (!value.is_string())
                return std::nullopt;
        }
    }
    return manifest;
}

// Moves the snapshots of a buried history folder into the history of
// target. True when nothing of them is left to keep: every snapshot moved,
// or was dropped because target already has one with that id.
bool restoreHistory(const std::string& from, const std::string& target) {
    const std::string dst = FS::historyDir(target);
    FS::makeDirs(dst);
    bool complete = true;
    if (DIR* dir = opendir(from.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (!name.ends_with(".md"))
                continue;
            const std::string src = from + "/" + name;
            if (lexists(dst + "/" + name))
                continue;  // the destination's own snapshot wins
            if (!FS::moveNoReplace(src, dst + "/" + name))
                complete = false;
        }
        closedir(dir);
    } else if (lexists(from)) {
        complete = false;
    }
    FS::writeAtomic(dst + "/path.txt", target);
    return complete;
}

// Folds a buried side file into the side data of target. True when the
// grave's file is done with: restored, or not a JSON object at all.
bool restoreSide(const std::string& from, const std::string& target) {
    std::optional<std::string> bytes = FS::readFile(from);
    if (!bytes)
        return !lexists(from);
    std::optional<json> buried = FS::parseJSON(*bytes);
    if (!buried || !buried->is_object())
        return true;
    std::optional<std::string> dst = FS::sideURL(target, true);
    if (!dst)
        return false;
    json result = *buried;
    if (std::optional<json> current = FS::readJSON(*dst); current && current->is_object())
        result = FS::mergeSide(*current, *buried);
    return FS::writeJSONIfChanged(result, *dst);
}

struct Moved {
    std::string from;
    std::string to;
};

std::optional<std::string> buryNow(const std::string& path) {
    const std::vector<std::string> docs = documentsOf(path);
    if (docs.empty())
        return std::nullopt;

    const std::string id = newID();
    const std::string grave = gravesDir() + "/" + id;
    json manifest = json::array();
    std::vector<Moved> moved;
    std::vector<std::string> identitiesToForget;

    for (size_t i = 0; i < docs.size(); ++i) {
        const std::string& d = docs[i];
        const std::string rel = d == path ? std::string() : d.substr(path.size());
        // The manifest could not name this document faithfully; what it has
        // stays under its path.
        if (!FS::isValidUTF8(rel))
            continue;
        json entry = {{"rel", rel}};

        const std::string history = FS::historyDir(d);
        if (lexists(history)) {
            FS::makeDirs(grave);
            const std::string name = "h" + std::to_string(i);
            if (FS::moveNoReplace(history, grave + "/" + name)) {
                entry["h"] = name;
                moved.push_back({history, grave + "/" + name});
            }
        }

        std::optional<std::string> side = FS::sideURL(d, false);
        if (side && lexists(*side)) {
            FS::makeDirs(grave);
            const std::string name = "s" + std::to_string(i) + ".json";
            if (FS::moveNoReplace(*side, grave + "/" + name)) {
                entry["s"] = name;
                moved.push_back({*side, grave + "/" + name});
                // Outside a project the identity exists only for the side
                // file; it goes with it. A side file that stayed keeps it.
                if (!FS::projectRoot(d))
                    identitiesToForget.push_back(d);
            }
        }

        if (entry.size() > 1)
            manifest.push_back(std::move(entry));
    }

    if (manifest.empty()) {
        rmdir(grave.c_str());
        return std::nullopt;
    }
    if (!writeOnce(grave + "/manifest.json", manifest.dump(-1, ' ', false, json::error_handler_t::replace))) {
        // Without its manifest the grave could never be restored: put
        // everything back instead.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            FS::moveNoReplace(it->to, it->from);
        removeTree(grave);
        return std::nullopt;
    }
    for (const std::string& d : identitiesToForget)
        LocalIndex::forget(d);
    return id;
}

void unburyNow(const std::string& id, const std::string& path) {
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos)
        return;
    const std::string grave = gravesDir() + "/" + id;
    std::optional<json> manifest = readManifest(grave);
    if (!manifest)
        return;

    json remaining = json::array();
    for (const json& entry : *manifest) {
        if (!validEntry(entry)) {
            remaining.push_back(entry);
            continue;
        }
        const std::string target = path + entry.value("rel", "");
        json left = {{"rel", entry.value("rel", "")}};

        if (entry.contains("h")) {
            const std::string h = entry["h"].get<std::string>();
            if (restoreHistory(grave + "/" + h, target))
                removeTree(grave + "/" + h);
            else
                left["h"] = h;
        }
        if (entry.contains("s")) {
            const std::string s = entry["s"].get<std::string>();
            if (restoreSide(grave + "/" + s, target))
                unlink((grave + "/" + s).c_str());
            else
                left["s"] = s;
        }
        if (left.size() > 1)
            remaining.push_back(std::move(left));
    }

    if (remaining.empty()) {
        removeTree(grave);
        return;
    }
    // Keep what did not come back, and list only that.
    FS::writeAtomic(grave + "/manifest.json", remaining.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::string gravesDir() {
    return FS::historyRoot() + "/.graves";
}

// History folders move in and out of graves; a throttled snapshot may be
// writing into the same folder, so both run where every history write does.
std::optional<std::string> bury(const std::string& path) {
    std::optional<std::string> id;
    FS::historyQueue().sync([&] { id = buryNow(path); });
    return id;
}

void unbury(const std::string& id, const std::string& path) {
    FS::historyQueue().sync([&] { unburyNow(id, path); });
}

}  // namespace Graves
