/*
 * Keeps the list of modal objects that count as shown and tells listeners when it grows or
 * shrinks. Hiding, finalization and an explicit release all end in drop, whose result decides
 * whether listeners are called, so an object leaving twice is reported once. The list holds no
 * references; the weak notification removes an entry before its pointer goes stale.
 */
#include "window/busy.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

struct Entry {
    GObject* object;
    gulong visibleHandler;  // 0 when the object has no "visible" property
};

std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

std::map<unsigned, std::function<void()>>& listeners() {
    static std::map<unsigned, std::function<void()>> map;
    return map;
}

void changed() {
    // A listener may subscribe or unsubscribe while it runs.
    auto copy = listeners();
    // A listener unsubscribed during this round may still be called in it; one subscribed during
    // it waits for the next change.
    for (auto& [token, fn] : copy)
        if (fn)
            fn();
}

void onFinalized(gpointer, GObject* gone);

// Removes the entry without touching the object (it may be finalizing).
bool drop(GObject* object, bool disconnect) {
    auto& list = entries();
    auto it = std::find_if(list.begin(), list.end(), [object](const Entry& e) { return e.object == object; });
    if (it == list.end())
        return false;
    // Copied because erase invalidates the iterator, while the handler id is still needed.
    const Entry e = *it;
    list.erase(it);
    if (disconnect) {
        if (e.visibleHandler)
            g_signal_handler_disconnect(object, e.visibleHandler);
        // Function and data must match those given to g_object_weak_ref in track.
        g_object_weak_unref(object, onFinalized, nullptr);
    }
    return true;
}

void onFinalized(gpointer, GObject* gone) {
    if (drop(gone, false))
        changed();
}

// The signal also fires on showing, so only a hidden object is released.
void onVisible(GObject* object, GParamSpec*, gpointer) {
    gboolean visible = TRUE;
    g_object_get(object, "visible", &visible, nullptr);
    if (!visible)
        busy::release(object);
}

}  // namespace

namespace busy {

void track(GObject* modal) {
    if (!modal)
        return;
    auto& list = entries();
    if (std::any_of(list.begin(), list.end(), [modal](const Entry& e) { return e.object == modal; }))
        return;
    gulong handler = 0;
    if (GTK_IS_WIDGET(modal) || GTK_IS_NATIVE_DIALOG(modal))
        handler = g_signal_connect(modal, "notify::visible", G_CALLBACK(onVisible), nullptr);
    g_object_weak_ref(modal, onFinalized, nullptr);
    list.push_back({modal, handler});
    changed();
}

void release(GObject* modal) {
    if (modal && drop(modal, true))
        changed();
}

bool any() {
    return !entries().empty();
}

std::size_t count() {
    return entries().size();
}

unsigned subscribe(std::function<void()> listener) {
    static unsigned next = 0;
    // Tokens start at 1, and the map calls listeners in token order.
    listeners().emplace(++next, std::move(listener));
    return next;
}

void unsubscribe(unsigned token) {
    listeners().erase(token);
}

}  // namespace busy
