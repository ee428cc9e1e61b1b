// Links the page asks to open outside the program.
#pragma once

#include <optional>
#include <string>

// The address to hand to the browser or mail program for text, or nothing.
// Text that does not parse as an address is percent-encoded once (as a
// fragment would be) and parsed again; only http, https and mailto addresses
// pass, whatever the case of their scheme. The answer is the parsed address
// written out again, so what is opened is exactly what was checked.
std::optional<std::string> checkedWebURL(const std::string& text);
