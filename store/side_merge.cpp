/*
 * Folds two side objects into one and finds the numbered copies of a side file that wait to be
 * folded. mergeSide settles the deletion times first, because mergeList needs them to decide which
 * entries survive. For list entries and the door, b replaces a only with a strictly later time.
 * Times that are compared pass through number(), so a value of the wrong type or NaN counts as 0.
 * Several copies are folded by passing each result back in as a.
 */
#include "store/side_merge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <unordered_map>

namespace FS {
namespace {

using json = nlohmann::json;

// A member read as a number: 0 when it is missing, not a number or NaN.
double number(const json& v) {
    if (!v.is_number())
        return 0;
    double d = v.get<double>();
    return std::isnan(d) ? 0 : d;
}

double member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? 0 : number(*it);
}

// Side data comes from other machines: a "time" of 1e300 or infinity must
// give a key, not undefined behaviour.
int64_t truncateToInt64(double t) {
    // 2^63 is exact as a double but one past INT64_MAX, so the upper test includes it. -2^63 is
    // INT64_MIN itself and can be cast, so only smaller values are clamped.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(t))
        return 0;
    if (t >= kTwo63)
        return INT64_MAX;
    if (t < -kTwo63)
        return INT64_MIN;
    return static_cast<int64_t>(t);
}

// The value to store for a winning time: the member as it was, so an integer
// stays an integer, unless it cannot be written back as a JSON number.
json storedNumber(const json& v, double t) {
    if (v.is_number() && std::isfinite(v.get<double>()))
        return v;
    // JSON has no infinity and the library would write null, so a positive one becomes the largest
    // finite double and still counts as a very late time.
    if (std::isinf(t))
        return t > 0 ? json(std::numeric_limits<double>::max()) : json(0);
    return json(0);
}

// The later deletion time wins for each key: 5 on one side and 9 on the other gives 9. A key whose
// only value is negative or not a number is kept with time 0.
json mergeGone(const json& a, const json& b) {
    json gone = json::object();
    for (const json* side : {&a, &b}) {
        auto it = side->find("gone");
        if (it == side->end() || !it->is_object())
            continue;
        for (auto& [k, v] : it->items()) {
            double t = number(v);
            auto held = gone.find(k);
            double cur = held == gone.end() ? 0 : number(*held);
            // A key not held yet counts as 0, so a first value of -3 fails this test and the
            // branch below stores 0 for it.
            if (cur <= t)
                gone[k] = t < 0 ? json(0) : storedNumber(v, t);
            else if (held == gone.end())
                gone[k] = 0;
        }
    }
    return gone;
}

// "manual" on either side wins; otherwise the name of a is taken before that of b. Names that are
// not strings are ignored.
void mergeName(const json& a, const json& b, json& out) {
    std::vector<const json*> names;
    for (const json* side : {&a, &b}) {
        auto it = side->find("name");
        if (it != side->end() && it->is_string())
            names.push_back(&*it);
    }
    if (names.empty())
        return;
    for (const json* n : names) {
        if (*n == "manual") {
            out["name"] = "manual";
            return;
        }
    }
    out["name"] = *names.front();
}

void mergeDoor(const json& a, const json& b, json& out) {
    const json* winner = nullptr;
    for (const json* side : {&a, &b}) {
        auto it = side->find("door");
        if (it == side->end() || !it->is_boolean())
            continue;
        // A missing "doorAt" counts as 0, and the strict comparison leaves a the winner on a tie.
        if (!winner || member(*side, "doorAt") > member(*winner, "doorAt"))
            winner = side;
    }
    if (!winner)
        return;
    out["door"] = (*winner)["door"];
    auto at = winner->find("doorAt");
    if (at != winner->end())
        out["doorAt"] = *at;
}

// The list `kind` of one side, when it is an array of objects.
const json* entryList(const json& side, const char* kind) {
    auto it = side.find(kind);
    if (it == side.end() || !it->is_array())
        return nullptr;
    // One entry that is not an object makes the whole list count as absent, so mergeList can treat
    // each entry it gets as an object.
    for (const json& e : *it)
        if (!e.is_object())
            return nullptr;
    return &*it;
}

json mergeList(const json& a, const json& b, const char* kind, const json& gone) {
    // order and kept run in parallel, and index maps a key to its position in both. The pointers
    // refer into a and b, which must stay unchanged until the result is copied out.
    std::vector<std::string> order;
    std::vector<const json*> kept;
    std::unordered_map<std::string, size_t> index;
    for (const json* side : {&a, &b}) {
        const json* list = entryList(*side, kind);
        if (!list)
            continue;
        for (const json& e : *list) {
            std::string k = sideEntryKey(e);
            auto [it, inserted] = index.try_emplace(k, kept.size());
            if (inserted) {
                order.push_back(std::move(k));
                // The later entry takes over the slot of the first one, so the order of first
                // appearance, which settles ties in the sort, does not change.
                kept.push_back(&e);
            } else if (sideEntryStamp(e) > sideEntryStamp(*kept[it->second])) {
                kept[it->second] = &e;
            }
        }
    }

    struct Item {
        const json* entry;
        double sortKey;
    };
    const bool byPos = std::string_view(kind) == "provenance";
    std::vector<Item> items;
    items.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        auto g = gone.find(order[i]);
        // Without a deletion the limit is -1, so an entry with stamp 0 survives. With one, the
        // entry must be strictly newer: deleted at 50, a stamp of 50 is dropped and 51 stays.
        double deletedAt = g == gone.end() ? -1 : number(*g);
        if (sideEntryStamp(*kept[i]) > deletedAt)
            items.push_back({kept[i], member(*kept[i], byPos ? "pos" : "time")});
    }
    // Provenance goes up by "pos", the other lists run from newest to oldest "time". Neither key
    // can be NaN, which would break the ordering the sort relies on.
    if (byPos)
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& x, const Item& y) { return x.sortKey < y.sortKey; });
    else
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& x, const Item& y) { return x.sortKey > y.sortKey; });

    json out = json::array();
    for (const Item& item : items)
        out.push_back(*item.entry);
    return out;
}

}  // namespace

std::string sideEntryKey(const json& entry) {
    if (!entry.is_object())
        return "t0";
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string())
        return id->get<std::string>();
    int64_t t = truncateToInt64(member(entry, "time"));
    // The longest result, INT64_MIN, takes 20 characters, so the conversion cannot run out of
    // room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, t);
    (void)ec;
    return "t" + std::string(buf, end);
}

double sideEntryStamp(const json& entry) {
    if (!entry.is_object())
        return 0;
    for (const char* key : {"mtime", "time"}) {
        auto it = entry.find(key);
        // A NaN "mtime" is still a number: it gives 0 here and does not fall back to "time".
        if (it != entry.end() && it->is_number())
            return number(*it);
    }
    return 0;
}

json mergeSide(const json& a0, const json& b0) {
    static const json empty = json::object();
    const json& a = a0.is_object() ? a0 : empty;
    const json& b = b0.is_object() ? b0 : empty;

    json out = {{"v", 1}};
    json gone = mergeGone(a, b);
    if (!gone.empty())
        out["gone"] = gone;
    mergeName(a, b, out);
    mergeDoor(a, b, out);
    // No time is compared here: a keeps its value whenever it has the member, whatever its type.
    if (auto it = a.find("colw"); it != a.end())
        out["colw"] = *it;
    else if (auto it2 = b.find("colw"); it2 != b.end())
        out["colw"] = *it2;
    for (const char* kind : {"elsewhere", "provenance", "cuts", "thoughts"})
        out[kind] = mergeList(a, b, kind, gone);
    return out;
}

std::vector<std::string> syncDuplicates(const std::string& sideFile) {
    auto slash = sideFile.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : sideFile.substr(0, slash));
    std::string name = slash == std::string::npos ? sideFile : sideFile.substr(slash + 1);
    auto dot = name.find_last_of('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);

    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    const std::string prefix = stem + " ";
    const std::string_view suffix = ".json";
    while (struct dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        // The size test demands at least one character between prefix and suffix. Without it "b.md
        // .json" would pass, since all_of accepts an empty range.
        if (n.size() <= prefix.size() + suffix.size() || n.substr(0, prefix.size()) != prefix ||
            n.substr(n.size() - suffix.size()) != suffix)
            continue;
        std::string_view digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.emplace_back(n);
    }
    closedir(dir);
    // readdir gives no fixed order, and the fold order decides ties. The sort is by bytes, so
    // "b.md 10.json" comes before "b.md 2.json".
    std::sort(names.begin(), names.end());

    std::vector<std::string> out;
    out.reserve(names.size());
    std::string base = folder == "/" ? "" : folder;
    for (const std::string& n : names)
        out.push_back(base + "/" + n);
    return out;
}

}  // namespace FS
