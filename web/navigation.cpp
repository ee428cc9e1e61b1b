#include "web/navigation.h"

#include "platform/gobject_ptr.h"
#include "web/url_opener.h"

#include <glib.h>

namespace {

std::string lower(const char* s) {
    std::string out = s ? s : "";
    for (auto& c : out)
        c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

bool isPageAddress(GUri* u) {
    return lower(g_uri_get_scheme(u)) == "noravi-app" && lower(g_uri_get_host(u)) == "app" &&
           std::string(g_uri_get_path(u)) == "/index.html";
}

}  // namespace

NavDecision decideNavigation(const std::string& uri, NavKind kind, bool userGesture) {
    NavDecision d;
    if (uri.empty())
        return d;
    if (kind == NavKind::Other || kind == NavKind::Reload) {
        platform::GErrorPtr error;
        platform::GRef<GUri> u = platform::adoptGRef(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, error.out()));
        if (u && isPageAddress(u.get())) {
            d.allow = true;
            return d;
        }
    }
    // Links never move the page; a web or mail link the user followed opens
    // in the browser or mail program. Without a user gesture a script could
    // open pages outside at will, so it must come from the user.
    if (kind == NavKind::LinkClicked && userGesture && isWebURL(uri))
        d.openOutside = true;
    return d;
}
