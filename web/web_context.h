// The one web context of the process, with the program's page scheme
// registered on it, and the web views made from it. Schemes that answer for
// a window (its local pictures) are registered by the window itself.
#pragma once

#include "platform/gobject_ptr.h"

#include <webkit/webkit.h>

namespace WebContext {

// Made on first use (main thread); lives as long as the process.
WebKitWebContext* shared();

// A new web view of the shared context (or of `context`) whose page talks
// to `manager`'s script-message handlers. The reference is owned (not
// floating).
platform::GRef<WebKitWebView> newWebView(WebKitUserContentManager* manager, WebKitWebContext* context = nullptr);

}  // namespace WebContext
