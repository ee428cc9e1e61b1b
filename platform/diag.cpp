#include "platform/diag.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform::diag {

void line(std::string_view text) {
    static std::mutex lock;
    // Texts from pages and from the system end up here: a line break inside
    // one must not start a line that passes for another kind.
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    out.push_back('\n');
    std::lock_guard guard(lock);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform::diag
