#include "platform/drawing.h"

#include <glib.h>

#include <filesystem>
#include <string_view>

namespace platform::drawing {

bool hasGpu(const std::string& devRoot) {
    const std::filesystem::path root(devRoot);
    std::error_code ec;
    if (std::filesystem::exists(root / "nvidiactl", ec))
        return true;
    // A display-only device (card* without a render node, as simpledrm has)
    // draws nothing itself.
    for (const auto& entry : std::filesystem::directory_iterator(root / "dri", ec))
        if (std::string_view(entry.path().filename().native()).starts_with("renderD"))
            return true;
    return false;
}

bool softwareOnly() {
    static const bool none = !hasGpu();
    return none;
}

void chooseRenderer() {
    if (g_getenv("GSK_RENDERER") || !softwareOnly())
        return;
    g_setenv("GSK_RENDERER", "cairo", FALSE);
}

}  // namespace platform::drawing
