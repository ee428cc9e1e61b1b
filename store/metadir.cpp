/*
 * Finds the metadata folder that serves a document and reads and writes the JSON kept on disk.
 * projectRoot and metaDirName look at the disk at each call, so they notice a folder that was
 * added or removed in between. Writing goes through jsonBytes, whose output is the same for equal
 * values; writeJSONIfChanged relies on this to compare with the file's bytes and leave an
 * unchanged file alone.
 */
#include "store/metadir.h"

#include "platform/json_text.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "store/root.h"

#include <sys/stat.h>

#include <cmath>

namespace FS {

namespace {

bool holdsMetaDir(const std::string& folder) {
    return isDir(folder + "/.noravi") || isDir(folder + "/.orvan");
}

// nlohmann's dump writes NaN and infinity as null, which would lose the value silently, so
// jsonBytes searches nested objects and arrays for them first.
bool allNumbersFinite(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::number_float:
        return std::isfinite(v.get<double>());
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
        for (const auto& item : v)
            if (!allNumbersFinite(item))
                return false;
        return true;
    default:
        return true;
    }
}

}  // namespace

std::string metaDirName(std::string_view root) {
    // For the root folder the base becomes empty, so the paths tested are "/.noravi" and "/.orvan"
    // without a double slash.
    std::string base = norm(root);
    if (base == "/")
        base.clear();
    if (isDir(base + "/.noravi"))
        return ".noravi";
    if (isDir(base + "/.orvan"))
        return ".orvan";
    return ".noravi";
}

std::optional<std::string> projectRoot(std::string_view path) {
    std::string p = norm(path);
    std::string writing = root();
    if (isInside(p, writing))
        return norm(writing);
    std::string d = parentPath(p);
    // The size test ends the climb at "/": for "/a/b/c.md" the folders tested are "/a/b" and then
    // "/a".
    while (d.size() > 1) {
        if (holdsMetaDir(d))
            return d;
        d = parentPath(d);
    }
    return std::nullopt;
}

double mtime(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    // A time of 12 s and 500000000 ns gives 12.5.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<std::string> jsonBytes(const nlohmann::json& value) {
    if (!allNumbersFinite(value))
        return std::nullopt;
    // The replace handler keeps dump from throwing on invalid UTF-8, which is its default
    // behaviour.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A "/" only ever occurs inside strings in JSON text, so escaping every one
    // of them keeps the document valid.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        // The string "a/b" is written as "a\/b", which parses back to the same text.
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

bool writeJSONIfChanged(const nlohmann::json& value, const std::string& path) {
    std::optional<std::string> bytes = jsonBytes(value);
    if (!bytes)
        return false;
    if (std::optional<std::string> old = readFile(path); old && *old == *bytes)
        return true;
    makeDirs(parentPath(path));
    return writeAtomic(path, *bytes) == 0;
}

std::optional<nlohmann::json> parseJSON(std::string_view text) {
    return platform::parseJSONText(text);
}

std::optional<nlohmann::json> readJSON(const std::string& path) {
    std::optional<std::string> text = readFile(path);
    if (!text)
        return std::nullopt;
    return parseJSON(*text);
}

nlohmann::json readJSONObject(const std::string& path) {
    std::optional<nlohmann::json> v = readJSON(path);
    if (v && v->is_object())
        return std::move(*v);
    return nlohmann::json::object();
}

}  // namespace FS
