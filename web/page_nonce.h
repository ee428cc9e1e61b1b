// The page's style nonce. The page's Content-Security-Policy allows only
// style sheets of its own origin and style elements carrying a nonce; the
// editor inserts its own style elements and carries the nonce the policy
// names. Each load of the page gets a fresh nonce, so text that ends up in
// the page cannot guess it.
#pragma once

#include <string>
#include <string_view>

namespace PageNonce {

// What index.html holds wherever the nonce of the load goes.
inline constexpr std::string_view kPlaceholder = "NORAVI-STYLE-NONCE";

// A fresh nonce: 18 random bytes from the kernel, base64 encoded (24
// characters of [A-Za-z0-9+/]).
std::string fresh();

// `html` with every placeholder replaced by `nonce`.
std::string stamp(std::string_view html, std::string_view nonce);

}  // namespace PageNonce
