/*
 * Gives documents a lasting id through a map from id to path key and bookmark, held as one cached
 * copy behind a recursive mutex. load fills the cache from index.json once; idFor, forget and move
 * then find an entry by its path key, change a copy of the whole map and pass it to save, which
 * replaces the cache and writes the file. idFor sets the order of identity: a known path key, then
 * a bookmark that leads to the document, then a new id.
 */
#include "store/local_index.h"

#include "store/docio.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/support.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace LocalIndex {
namespace {

using json = nlohmann::json;

struct State {
    // Empty until the first load or save; an empty map, by contrast, means loaded with no entries.
    std::optional<Items> cache;
    // The file was there but did not load: it is kept aside before the first
    // save replaces it, so a damaged index can still be looked at.
    bool keepAside = false;
};

State& state() {
    static State s;
    return s;
}

std::string indexPath() { return localDir() + "/index.json"; }

// Ids name the side files in the support folder, so only the ids this index
// makes are taken: a lowercase UUID. Anything else ("../x") would be a path.
bool isWellFormedID(const std::string& id) {
    if (!g_uuid_string_is_valid(id.c_str()))
        return false;
    // The GLib check accepts capitals as well, so they are ruled out here.
    return std::none_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// All or nothing: one bad id or one value that is not a string rejects the whole index, and `ok`
// stays false. That flag lets load tell a rejected file from a valid one with no items.
Items parse(const std::string& bytes, bool& ok) {
    ok = false;
    std::optional<json> doc = FS::parseJSON(bytes);
    if (!doc || !doc->is_object())
        return {};
    auto items = doc->find("items");
    if (items == doc->end() || !items->is_object())
        return {};
    Items out;
    for (auto& [id, entry] : items->items()) {
        if (!entry.is_object() || !isWellFormedID(id))
            return {};
        Entry e;
        for (auto& [k, v] : entry.items()) {
            if (!v.is_string())
                return {};
            e[k] = v.get<std::string>();
        }
        out.emplace(id, std::move(e));
    }
    ok = true;
    return out;
}

// An empty mark stands for "no bookmark"; the search in idFor skips such entries.
std::string markOf(const std::string& path) {
    return DocIO::bookmarkBase64(path).value_or(std::string());
}

std::string field(const Entry& e, const char* key) {
    auto it = e.find(key);
    return it == e.end() ? std::string() : it->second;
}

// The first entry whose stored path key is `key`.
Items::const_iterator findByKey(const Items& items, const std::string& key) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (field(it->second, "path") == key)
            return it;
    return items.end();
}

}  // namespace

std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

std::string localDir() { return FS::supportDir() + "/local"; }

// The reference is to the cache itself, so it shows the new items after a save, but iterators and
// entries taken from it before are then dead.
const Items& load() {
    State& s = state();
    if (!s.cache) {
        std::optional<std::string> bytes = FS::readFile(indexPath());
        bool ok = false;
        s.cache = bytes ? parse(*bytes, ok) : Items{};
        struct stat st;
        // `ok` is also false when there is no file at all, so lstat separates that plain first run
        // from a file that could not be read or parsed. For example, a truncated index.json sets
        // the flag, while a missing one does not.
        s.keepAside = !ok && lstat(indexPath().c_str(), &st) == 0;
    }
    return *s.cache;
}

void save(Items items) {
    State& s = state();
    s.cache = std::move(items);
    if (s.keepAside) {
        // This must come before the write below, which would otherwise replace the damaged file.
        // The flag is then cleared so that a later save does not move a good index to ".bad".
        std::rename(indexPath().c_str(), (indexPath() + ".bad").c_str());
        s.keepAside = false;
    }
    json itemsJSON = json::object();
    for (const auto& [id, entry] : *s.cache) {
        json e = json::object();
        for (const auto& [k, v] : entry)
            e[k] = v;
        itemsJSON[id] = std::move(e);
    }
    FS::writeJSONIfChanged(json{{"v", 1}, {"items", std::move(itemsJSON)}}, indexPath());
}

std::optional<std::string> idFor(const std::string& path, bool create) {
    std::lock_guard guard(lock());
    const Items& items = load();
    const std::string key = Paths::key(path);

    if (auto it = findByKey(items, key); it != items.end())
        return it->first;

    // The document may have been renamed or moved outside the program: an
    // entry whose file is gone but whose bookmark now finds this document
    // is taken over.
    for (const auto& [id, entry] : items) {
        // An entry whose file still exists belongs to that file, so only entries with a vanished
        // path can be taken over.
        if (FS::exists(field(entry, "path")))
            continue;
        std::string mark = field(entry, "mark");
        if (mark.empty())
            continue;
        std::optional<std::string> found = DocIO::resolveBookmarkBase64(mark);
        if (!found || !FS::exists(*found) || Paths::isInTrash(*found))
            continue;
        // Keys are compared, not raw paths, because the index stores keys. If "/d/a.md" was
        // renamed to "/d/b.md", a call for the latter finds no key, resolves the mark of the
        // former to "/d/b.md" and keeps its id.
        if (Paths::key(*found) != key)
            continue;
        Items next = items;
        // save destroys the map that `id` refers into, so the id is copied out first. The mark is
        // left as it was, having just led to this document.
        std::string taken = id;
        next[taken]["path"] = key;
        save(std::move(next));
        return taken;
    }

    if (!create)
        return std::nullopt;
    // GLib makes a random UUID in lowercase, the form isWellFormedID requires when the index is
    // read back. The string is the caller's to release with g_free.
    char* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    Items next = items;
    next[id] = Entry{{"path", key}, {"mark", markOf(path)}};
    save(std::move(next));
    return id;
}

void forget(const std::string& path) {
    std::lock_guard guard(lock());
    const Items& items = load();
    auto it = findByKey(items, Paths::key(path));
    if (it == items.end())
        return;
    Items next = items;
    next.erase(it->first);
    save(std::move(next));
}

void move(const std::string& oldPath, const std::string& newPath) {
    std::lock_guard guard(lock());
    const Items& items = load();
    auto it = findByKey(items, Paths::key(oldPath));
    if (it == items.end())
        return;
    // The old mark is kept when no bookmark can be made for the new path, so the entry does not
    // lose its means of being followed.
    std::string mark = DocIO::bookmarkBase64(newPath).value_or(field(it->second, "mark"));
    Items next = items;
    next[it->first] = Entry{{"path", Paths::key(newPath)}, {"mark", mark}};
    save(std::move(next));
}

std::optional<std::string> sideURL(const std::string& path, bool create) {
    // No lock is taken here: idFor holds it for the index work, and the rest only joins strings.
    std::optional<std::string> id = idFor(path, create);
    if (!id)
        return std::nullopt;
    return localDir() + "/" + *id + ".json";
}

void resetForTesting() {
    std::lock_guard guard(lock());
    state() = State{};
}

}  // namespace LocalIndex
