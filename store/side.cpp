/*
 * Finds, loads, migrates and stores the JSON object kept beside each document. Reads go through
 * loadSide, which settles where the side file is, moves a stray or oversized one, falls back on
 * the older per-kind files and folds in sync copies, in that order. Writes go through sideSet,
 * which starts from the loaded object when it changes one kind and puts the whole object back. The
 * state lives on disk and in LocalIndex, so other programs can change it between calls.
 */
#include "store/side.h"

#include "store/filecmds.h"
#include "store/fileio.h"
#include "store/local_index.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/side_merge.h"
#include "store/support.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace FS {
namespace {

using json = nlohmann::json;

// The file's content when it parses as JSON of the given kind.
std::optional<json> readJSONOf(const std::string& path, json::value_t kind) {
    std::optional<std::string> bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    std::optional<json> doc = parseJSON(*bytes);
    // Absent, unparsable and wrongly typed files all look the same to callers: nothing.
    if (!doc || doc->type() != kind)
        return std::nullopt;
    return doc;
}

// Decides whether a document without a side file gets one. A "name" counts even when null and a
// "door" even when false, but an empty array does not.
bool carriesSomething(const json& o) {
    if (o.contains("name"))
        return true;
    for (const char* kind : {"elsewhere", "provenance", "cuts", "thoughts"}) {
        auto it = o.find(kind);
        if (it != o.end() && it->is_array() && !it->empty())
            return true;
    }
    auto door = o.find("door");
    return (door != o.end() && door->is_boolean()) || o.contains("colw");
}

}  // namespace

std::string projectSideFile(const std::string& root, const std::string& path) {
    // The folders mirror the project's; only the file's own name grows, and
    // a name near the limit is shortened to fit.
    const std::string rel = relativeName(path, root);
    // For "a/b.md" the slash is at 1, so folders is "a/" and only "b.md" goes through fitName.
    const size_t slash = rel.rfind('/');
    const std::string folders = slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    return norm(root) + "/" + metaDirName(root) + "/" + folders + fitName(name, ".json");
}

// A project takes precedence over the local index, and `create` has no effect there.
std::optional<std::string> sideURL(const std::string& path, bool create) {
    if (std::optional<std::string> root = projectRoot(path))
        return projectSideFile(*root, path);
    return LocalIndex::sideURL(path, create);
}

const std::set<std::string>& sideKinds() {
    static const std::set<std::string> kinds = {"elsewhere", "cuts", "thoughts",
                                                "provenance", "gone", "name"};
    return kinds;
}

std::optional<SideAside> keepOversizedSideAside(const std::string& docPath, const std::string& sideFile) {
    const std::optional<std::uint64_t> size = fileSize(sideFile);
    if (!size || *size <= kSideFileFloor)
        return std::nullopt;
    // A 2 MiB side file stays beside a 600 KiB document (limit 2400 KiB) but moves beside a 400
    // KiB one (limit 1600 KiB). A document whose size cannot be read counts as 0, so everything
    // above the floor moves.
    if (*size <= kSideFileMax && *size <= kSideFileRatio * fileSize(docPath).value_or(0))
        return std::nullopt;
    char secs[24];
    auto res = std::to_chars(secs, secs + sizeof secs, static_cast<long long>(std::time(nullptr)));
    const std::string aside = uniquePath(parentPath(sideFile),
                                         fitName(lastComponent(sideFile), ".large-" + std::string(secs, res.ptr)), "");
    if (std::rename(sideFile.c_str(), aside.c_str()) != 0)
        return std::nullopt;
    return SideAside{aside, *size};
}

json loadSide(const std::string& path, std::optional<SideAside>* aside) {
    std::optional<std::string> url = sideURL(path, false);
    if (!url) {
        // Reading alone gives a document no identity; one is created only when there is older data
        // to carry over.
        if (readLegacySide(path))
            url = sideURL(path, true);
        if (!url)
            return json::object();
    }

    // A side file left in the support directory from a time when the
    // document lay outside any project moves into the project.
    if (projectRoot(path) && !exists(*url)) {
        // Asks the index directly, because sideURL answers with the project path here.
        if (std::optional<std::string> local = LocalIndex::sideURL(path, false)) {
            if (std::optional<json> moved = readJSONOf(*local, json::value_t::object);
                moved && writeJSONIfChanged(*moved, *url)) {
                // The local copy goes only after the project copy was written, so a failed write
                // loses nothing.
                unlink(local->c_str());
                LocalIndex::forget(path);
            }
        }
    }

    // Must come before the read below, so that an oversized file is never parsed.
    if (std::optional<SideAside> moved = keepOversizedSideAside(path, *url); moved && aside)
        *aside = std::move(moved);
    std::optional<json> current = readJSONOf(*url, json::value_t::object);
    // For a file that exists but does not parse, migration declines too, and the document loads as
    // an empty object.
    if (!current)
        current = migrateLegacySide(path, *url);
    return resolveSideConflicts(*url, std::move(current)).value_or(json::object());
}

json sideGet(const std::string& kind, const std::string& path) {
    std::optional<SideAside> aside;
    json o = loadSide(path, &aside);
    if (kind.empty()) {
        if (aside)
            o["aside"] = {{"file", aside->file}, {"size", aside->size}};
        return o;
    }
    auto it = o.find(kind);
    return it == o.end() ? json(nullptr) : *it;
}

bool sideSet(const std::string& kind, const std::string& path, const std::optional<json>& data) {
    std::optional<std::string> before = sideURL(path, false);
    const bool existed = before && exists(*before);

    json o;
    if (!kind.empty()) {
        if (!sideKinds().count(kind))
            return true;
        // Loads the whole object so that the other kinds survive the write. Missing data is stored
        // as null; the key is not removed.
        o = loadSide(path);
        o[kind] = data.value_or(json(nullptr));
    } else {
        o = data && data->is_object() ? *data : json::object();
        // A "name" of null in the new object counts as mentioned and replaces the stored one.
        if (existed && !o.contains("name")) {
            json stored = loadSide(path);
            if (auto name = stored.find("name"); name != stored.end())
                o["name"] = *name;
        }
    }
    o["v"] = 1;

    // "v" does not count as content, so {"v": 1} alone creates no file.
    if (!existed && !carriesSomething(o))
        return true;
    std::optional<std::string> url = sideURL(path, true);
    // If the damaged file could not be set aside, stop here rather than overwrite it.
    if (!url || (existed && !keepDamagedSideAside(*url)))
        return false;
    return writeJSONIfChanged(o, *url);
}

std::string legacySideURL(const std::string& kind, const std::string& path) {
    return supportDir() + "/" + kind + "/" + docKey(Paths::key(path)) + ".json";
}

std::optional<json> readLegacySide(const std::string& path) {
    std::optional<json> elsewhere = readJSONOf(legacySideURL("elsewhere", path), json::value_t::array);
    if (elsewhere)
        for (const json& e : *elsewhere)
            if (!e.is_object()) {
                // One element of the wrong type discards this whole kind, while the other kind may
                // still be used. The reset destroys the array being iterated, so the loop must end
                // at once.
                elsewhere.reset();
                break;
            }
    std::optional<json> provenance = readJSONOf(legacySideURL("provenance", path), json::value_t::array);
    if (provenance)
        for (const json& s : *provenance)
            if (!s.is_string()) {
                provenance.reset();
                break;
            }
    if (!elsewhere && !provenance)
        return std::nullopt;

    json e2 = json::array();
    if (elsewhere) {
        for (json e : *elsewhere) {
            // The key is taken from the entry as stored, before "id" is overwritten with it.
            std::string key = sideEntryKey(e);
            e["id"] = key;
            if (!e.contains("mtime")) {
                auto t = e.find("time");
                // A numeric "time" of 1700 becomes "mtime" 1700; a missing or textual one becomes
                // 0.
                e["mtime"] = t != e.end() && t->is_number() ? *t : json(0);
            }
            e2.push_back(std::move(e));
        }
    }
    json q2 = json::array();
    if (provenance) {
        // Ids follow the position (m0, m1, ...), so converting an unchanged file again gives the
        // same ids.
        int i = 0;
        for (const json& s : *provenance)
            q2.push_back({{"id", "m" + std::to_string(i++)},
                          {"text", s},
                          {"before", ""},
                          {"after", ""},
                          {"pos", -1}});
    }
    return json{{"v", 1}, {"elsewhere", std::move(e2)}, {"provenance", std::move(q2)}};
}

std::optional<json> migrateLegacySide(const std::string& path, const std::string& url) {
    if (exists(url))
        return std::nullopt;
    std::optional<json> legacy = readLegacySide(path);
    if (!legacy)
        return std::nullopt;
    // Side data written since the look above (the page runs beside the
    // migration) is newer than the old data and stays.
    std::optional<std::string> bytes = jsonBytes(*legacy);
    if (!bytes)
        return legacy;
    makeDirs(parentPath(url));
    // EEXIST means another writer created the file first, and its content is returned. On other
    // errors the caller still gets the older data, and a later load can try again while the file
    // is absent.
    if (int err = writeAtomicNew(url, *bytes); err == EEXIST)
        return readJSONOf(url, json::value_t::object);
    else if (err != 0)
        return legacy;
    std::optional<json> back = readJSONOf(url, json::value_t::object);
    if (back && back->dump() == legacy->dump())
        return back;
    return legacy;
}

}  // namespace FS
