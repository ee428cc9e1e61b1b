#include "window/web_context.h"

#include "window/app_scheme.h"
#include "window/img_scheme.h"
#include "window/software_gl.h"

namespace WebContext {

WebKitWebContext* shared() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new();
        // The views show the program's own page and local pictures, never a
        // browsed site: no back-forward page cache, small memory caches.
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        AppSchemeHandler::registerOn(c);
        ImgSchemeHandler::registerOn(c);
        return c;
    }();
    return context;
}

platform::GRef<WebKitWebView> newWebView(WebKitUserContentManager* manager) {
    auto view = platform::GRef<WebKitWebView>::refSink(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW,
        "web-context", shared(),
        "user-content-manager", manager,
        nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    SoftwareGL::setUp(settings);
    return view;
}

}  // namespace WebContext
