/*
 * Asks OpenGL once for its renderer name and, when that names a CPU rasterizer, turns hardware
 * acceleration off in the web settings given and steers GTK to cairo.
 */
#include "window/software_gl.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace SoftwareGL {

// Matches by substring in lowercase, so "LLVMpipe (256 bits)" counts through "llvmpipe".
bool isSoftwareRenderer(std::string_view renderer) {
    std::string name(renderer);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array kSoftware{"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&](const char* s) { return name.find(s) != std::string::npos; });
}

namespace {

bool probe() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkGLContext) context = gdk_display_create_gl_context(display, &error);
    // No usable context counts as not software, which leaves the settings untouched.
    if (!context || !gdk_gl_context_realize(context, &error))
        return false;
    gdk_gl_context_make_current(context);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool software = renderer && isSoftwareRenderer(renderer);
    gdk_gl_context_clear_current();
    return software;
}

}  // namespace

bool onDisplay() {
    // The first answer lasts for the whole run: a call before GTK has opened a display fixes it at
    // false.
    static const bool software = probe();
    return software;
}

void setUp(WebKitSettings* settings) {
    if (!onDisplay())
        return;
    static const bool chosen = [] {
        // A value already in the environment wins; only renderers GTK creates later can heed this
        // one.
        if (!g_getenv("GSK_RENDERER"))
            g_setenv("GSK_RENDERER", "cairo", FALSE);
        return true;
    }();
    (void)chosen;
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace SoftwareGL
