#include "platform/diag.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform::diag {

void line(std::string_view text) {
    static std::mutex lock;
    std::string out(text);
    out.push_back('\n');
    std::lock_guard guard(lock);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform::diag
