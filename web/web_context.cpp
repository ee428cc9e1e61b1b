/*
 * Builds the program's web views around one shared context. The first shared() call creates that
 * context and registers the page's scheme on it, before a view can use it; newWebView() falls back
 * to it when given no context, then applies settings and the drawing style.
 */
#include "web/web_context.h"

#include "platform/drawing.h"
#include "web/app_scheme.h"

namespace WebContext {

WebKitWebContext* shared() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new();
        // The views show the program's own page and local pictures, never a
        // browsed site: no back-forward page cache, small memory caches.
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        AppSchemeHandler::registerOn(c);
        return c;
    }();
    return context;
}

platform::GRef<WebKitWebView> newWebView(WebKitUserContentManager* manager, WebKitWebContext* context) {
    // Both properties can only be set at construction. A new widget has a floating reference,
    // which refSink turns into one the caller owns.
    auto view = platform::GRef<WebKitWebView>::refSink(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW,
        "web-context", context ? context : shared(),
        "user-content-manager", manager,
        nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (platform::drawing::softwareOnly())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Without a manager there is nothing to attach the sheet to, so the style is skipped.
    if (const char* style = platform::drawing::pageStyle(); manager && *style) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            style, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        // The manager holds its own reference, so ours is dropped.
        webkit_user_style_sheet_unref(sheet);
    }
    return view;
}

}  // namespace WebContext
