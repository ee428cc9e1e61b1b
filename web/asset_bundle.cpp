/*
 * Serves named entries from a dictionary that is unpacked on the first lookup and then kept for
 * good. Lookups go through served(), which prefers a dictionary set by serveForTesting() and
 * otherwise falls back to the packed one. The views handed out point into the dictionary's own
 * strings, which is why neither kind is ever freed.
 */
#include "web/asset_bundle.h"

#include "web/packed_bundle.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace AssetBundle {

namespace {

// Threads that arrive during the first call wait in call_once until the dictionary is complete.
const Entries& shared() {
    static std::once_flag once;
    static const Entries* entries = nullptr;
    // Never destroyed: workers may still read entries while the process ends.
    std::call_once(once, [] { entries = new Entries(load()); });
    return *entries;
}

// Null means that the packed entries are served.
std::atomic<const Entries*> testEntries{nullptr};

const Entries& served() {
    if (const Entries* e = testEntries.load(std::memory_order_acquire))
        return *e;
    return shared();
}

std::string_view stripLeadingSlashes(std::string_view name) {
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    return name;
}

}  // namespace

// Uses the first packed bundle; the count is tested so that element 0 is not read from an empty
// list.
Entries load() {
    if (programBundlesCount == 0)
        return {};
    const PackedBundle& packed = programBundles[0];
    return unpack(std::string_view(packed.text, packed.size));
}

// The view stays valid as long as the given dictionary lives unchanged.
std::optional<std::string_view> find(const Entries& entries, std::string_view name) {
    auto it = entries.find(std::string(stripLeadingSlashes(name)));
    if (it == entries.end())
        return std::nullopt;
    return std::string_view(it->second);
}

std::optional<std::string_view> data(std::string_view name) {
    return find(served(), name);
}

bool hasAnyEntry() {
    return !served().empty();
}

// Expects the extension without its dot. The result points at literals, so it outlives the
// lowercased copy.
std::string_view assetMimeType(std::string_view extension) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"json", "application/json; charset=utf-8"},
    };
    std::string lower(extension);
    for (char& c : lower)
        c = g_ascii_tolower(c);
    for (const auto& [ext, type] : table)
        if (ext == lower)
            return type;
    return "application/octet-stream";
}

void serveForTesting(Entries entries) {
    // Earlier dictionaries stay alive so views into them never dangle.
    static std::mutex lock;
    static std::vector<std::unique_ptr<const Entries>> kept;
    std::lock_guard guard(lock);
    // Held by pointer, so a dictionary keeps its address when the vector grows.
    kept.push_back(std::make_unique<const Entries>(std::move(entries)));
    testEntries.store(kept.back().get(), std::memory_order_release);
}

}  // namespace AssetBundle
