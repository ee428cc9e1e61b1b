/*
 * Chooses English or Chinese by the lowercased prefix of OQ_LANG, then of GLib's first language
 * name, and tr() repeats that choice for each text it returns.
 */
#include "platform/lang.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return out;
}

}  // namespace

std::string uiLanguage() {
    if (const char* env = std::getenv("OQ_LANG")) {
        const std::string v = lowered(env);
        if (v.starts_with("zh"))
            return "zh";
        // A value with neither prefix, such as "fr", falls through to the system language instead
        // of forcing English.
        if (v.starts_with("en"))
            return "en";
    }
    // The first preferred language; "C" and "POSIX" mean no preference.
    const char* const* names = g_get_language_names();
    if (names && names[0] && lowered(names[0]).starts_with("zh"))
        return "zh";
    return "en";
}

std::string tr(std::string_view en, std::string_view zh) {
    return std::string(uiLanguage() == "zh" ? zh : en);
}

}  // namespace platform
