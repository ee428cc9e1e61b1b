/*
 * Makes a random nonce for each call and writes a given nonce into the page's HTML.
 */
#include "web/page_nonce.h"

#include "platform/gobject_ptr.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

namespace PageNonce {

std::string fresh() {
    // 18 is a multiple of 3, so the base64 text comes out without "=" padding.
    std::array<std::uint8_t, 18> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        // getrandom only fails when interrupted before the pool is ready
        // (EINTR): ask again.
    }
    platform::GCharPtr text(g_base64_encode(bytes.data(), bytes.size()));
    return text.get();
}

std::string stamp(std::string_view html, std::string_view nonce) {
    std::string out;
    out.reserve(html.size());
    // The search goes on behind each replaced placeholder, so inserted text is never scanned again
    // and the loop ends.
    for (;;) {
        const auto at = html.find(kPlaceholder);
        if (at == std::string_view::npos)
            break;
        out.append(html.substr(0, at)).append(nonce);
        html.remove_prefix(at + kPlaceholder.size());
    }
    out.append(html);
    return out;
}

}  // namespace PageNonce
