// Web views made on the test display (Xvfb: OpenGL drawn by the CPU, or
// none) follow what the display is.
#include "window/software_gl.h"
#include "window/web_context.h"

#include <gtest/gtest.h>

namespace {

TEST(SoftwareGLDisplay, WebViewsAndGtkDrawWithoutOpenGLOnACpuDrawnDisplay) {
    auto manager = platform::adoptGRef(webkit_user_content_manager_new());
    auto view = WebContext::newWebView(manager.get());
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    if (SoftwareGL::onDisplay()) {
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");
    } else {
        EXPECT_NE(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace
