/*
 * Fills settings that hold no test key from the first older domain that has one. Once a test key
 * has been copied, later launches stop at the first check.
 */
#include "app/launch_defaults.h"

namespace {

// Of the copied keys, these decide: a domain with just recents or folderMark counts as empty and
// is passed over.
constexpr std::string_view kTestKeys[] = {"folder", "look", "prefs", "session"};
constexpr std::string_view kCopiedKeys[] = {"folder",      "folderMark", "look",   "prefs",
                                            "recentFiles", "recents",    "session"};
constexpr std::string_view kOlderSuites[] = {"app.noravi", "local.orvanquiller"};

bool holdsSettings(const platform::Defaults& d) {
    for (auto k : kTestKeys)
        if (d.has(k))
            return true;
    return false;
}

}  // namespace

platform::Defaults& migratedDefaults(platform::Defaults& standard, const SuiteOpener& open) {
    if (holdsSettings(standard))
        return standard;
    for (auto name : kOlderSuites) {
        auto suite = open ? open(name) : nullptr;
        if (!suite || !holdsSettings(*suite))
            continue;
        for (auto k : kCopiedKeys)
            if (suite->has(k))
                if (auto v = suite->get(k))
                    standard.set(k, *v);
        break;
    }
    return standard;
}
