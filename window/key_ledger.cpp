#include "window/key_ledger.h"

#include <algorithm>

namespace {

// Far more presses than can wait in the web engine before it hands one back.
constexpr std::size_t kRecent = 1024;

// The page's count, kept from the document's start, capturing on the window
// ahead of every handler of the page.
constexpr char kPageCount[] =
    "addEventListener('keydown',function(){window.oqKeysSeen=(window.oqKeysSeen||0)+1},true)";

}  // namespace

KeyLedger::~KeyLedger() {
    // The view can outlive its window by a little; it counts no more.
    if (controller_) {
        g_signal_handlers_disconnect_by_data(controller_, this);
        g_object_unref(controller_);
    }
    for (GdkEvent* e : recent_)
        gdk_event_unref(e);
}

void KeyLedger::attach(WebKitWebView* view, WebKitUserContentManager* content) {
    if (controller_)
        return;
    WebKitUserScript* script = webkit_user_script_new(kPageCount, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    GtkEventController* keys = gtk_event_controller_key_new();
    controller_ = GTK_EVENT_CONTROLLER(g_object_ref(keys));
    // Ahead of the web view's own handling, which takes every press.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(pressed), this);
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
}

void KeyLedger::restart() {
    count_ = 0;
}

gboolean KeyLedger::pressed(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer self) {
    auto* ledger = static_cast<KeyLedger*>(self);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    if (!event || ledger->seen(event))
        return GDK_EVENT_PROPAGATE;
    ledger->remember(event);
    ++ledger->count_;
    return GDK_EVENT_PROPAGATE;
}

bool KeyLedger::seen(GdkEvent* event) const {
    return std::find(recent_.begin(), recent_.end(), event) != recent_.end();
}

void KeyLedger::remember(GdkEvent* event) {
    recent_.push_back(gdk_event_ref(event));
    if (recent_.size() > kRecent) {
        gdk_event_unref(recent_.front());
        recent_.pop_front();
    }
}
