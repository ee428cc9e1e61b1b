#include "store/support.h"

#include "platform/dirs.h"
#include "store/fileio.h"

#include <cstdlib>
#include <filesystem>

namespace FS {

namespace {

// Copies the older folder into a temporary sibling and renames it into place
// only when the copy is complete, so a copy that fails half way leaves no
// partial folder behind and is tried again at the next start.
void copyLegacy(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::string temp = to + ".copy-XXXXXX";
    if (!mkdtemp(temp.data()))
        return;
    std::error_code ec;
    fs::copy(from, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec)
        fs::rename(temp, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }
}

}  // namespace

std::string computeSupportDir() {
    if (const char* env = std::getenv("OQ_SUPPORT_DIR"); env && *env)
        return env;
    const std::string base = platform::dirs::dataHome();
    const std::string current = base + "/noravi";
    const std::string older = base + "/orvan quiller";
    if (!exists(current) && exists(older))
        copyLegacy(older, current);
    return current;
}

const std::string& supportDir() {
    // Never destroyed: workers still running at exit read it.
    static const std::string& dir = *new std::string(computeSupportDir());
    return dir;
}

}  // namespace FS
