#include "web/web_link.h"

#include "platform/gobject_ptr.h"
#include "web/url_opener.h"

namespace {

platform::GRef<GUri> parse(const std::string& text) {
    // Kept encoded, so the address is written out as it came, with only
    // what must be escaped escaped.
    return platform::adoptGRef(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

}  // namespace

std::optional<std::string> checkedWebURL(const std::string& text) {
    auto uri = parse(text);
    if (!uri) {
        // Everything but letters, digits and "-._~!$&'()*+,/:;=?@" escaped.
        platform::GCharPtr escaped(g_uri_escape_string(text.c_str(), "!$&'()*+,/:;=?@", FALSE));
        if (!escaped)
            return std::nullopt;
        uri = parse(escaped.get());
        if (!uri)
            return std::nullopt;
    }
    platform::GCharPtr written(g_uri_to_string(uri.get()));
    if (!written)
        return std::nullopt;
    std::string out(written.get());
    // File, script and the program's own schemes never leave through here.
    if (!isWebURL(out))
        return std::nullopt;
    return out;
}
