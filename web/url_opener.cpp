/*
 * Hands addresses to the desktop through a replaceable opener; urlOpener() looks at the installed
 * pointer on each call and falls back to one static desktop opener.
 */
#include "web/url_opener.h"

#include "platform/gobject_ptr.h"

#include <gtk/gtk.h>

namespace {

class DesktopOpener final : public UrlOpener {
public:
    void open(const std::string& url) override {
        // A browser or mail program needs no parent window.
        gtk_show_uri(nullptr, url.c_str(), GDK_CURRENT_TIME);
    }
};

UrlOpener* installed = nullptr;

}  // namespace

UrlOpener& urlOpener() {
    static DesktopOpener desktop;
    return installed ? *installed : desktop;
}

void setUrlOpener(UrlOpener* opener) {
    installed = opener;
}

// Looks at the scheme alone: "MAILTO:x" passes, and text without a scheme is refused.
bool isWebURL(const std::string& url) {
    platform::GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme)
        return false;
    std::string s(scheme.get());
    for (auto& c : s)
        c = static_cast<char>(g_ascii_tolower(c));
    return s == "http" || s == "https" || s == "mailto";
}
