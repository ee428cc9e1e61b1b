#include "platform/drawing.h"

#include <glib.h>
#include <gtk/gtk.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    if (!softwareOnly())
        return;
    keepFrameBuffers();
    // With its DMA-BUF renderer WebKit sets up Mesa's software GL while the
    // first web view is made, on the main thread, before it starts the web
    // process; without it the set-up comes once that process is running,
    // beside its own start, and the page loads most of a second sooner. The
    // views draw without compositing here, so the renderer has nothing to do.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    if (g_getenv("GSK_RENDERER"))
        return;
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    g_setenv("GDK_DEBUG", withoutGl(g_getenv("GDK_DEBUG")).c_str(), TRUE);
}

std::string withoutGl(const char* gdkDebug) {
    const std::string_view current = gdkDebug ? gdkDebug : "";
    // GDK takes the flags as a list separated by commas, colons, semicolons
    // or spaces; "all" already holds this one.
    std::string_view rest = current;
    while (!rest.empty()) {
        const auto cut = rest.find_first_of(",:; \t");
        const std::string_view flag = rest.substr(0, cut);
        if (flag == "gl-disable" || flag == "all")
            return std::string(current);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return current.empty() ? std::string("gl-disable") : std::string(current) + ",gl-disable";
}

void keepFrameBuffers() {
#if defined(__GLIBC__)
    // Up to 32 MiB (the most glibc takes from its heap: a 2560×1600 window)
    // from the heap, and up to 128 MiB of freed heap kept, about two
    // frames' buffers of the largest such window.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

void steadyCaret() {
    if (!softwareOnly())
        return;
    // The caret still "blinks", once an hour: turning blinking off makes
    // WebKit ask for a frame at every refresh of the screen instead, and
    // GTK's own carets stop blinking after a few seconds anyway. Set by the
    // program, the value outranks the desktop's; WebKit hands it on to its
    // web processes.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-cursor-blink-time", 60 * 60 * 1000, nullptr);
}

const char* pageStyle() {
    // CodeMirror blinks its own caret with an animation of the layer that
    // holds it.
    return softwareOnly() ? ".cm-cursorLayer { animation: none !important; }" : "";
}

}  // namespace platform::drawing
