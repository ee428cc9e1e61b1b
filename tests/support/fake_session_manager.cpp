/*
 * Plays the session manager on a bus from a thread of its own, which runs a GLib main loop and
 * answers method calls. Handlers change the shared state under mutex_ and notify changed_, and the
 * test's thread waits on that condition for clients and inhibitions. Work the test asks of the
 * bus, such as the signal in queryEnd() or the final quit, is passed to the thread's context. The
 * constructor returns once setup has ended or its wait has run out.
 */
#include "tests/support/fake_session_manager.h"

#include <chrono>

namespace testsupport {

namespace {

constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";

// run() picks the interfaces by position, the manager first and the client second, so their order
// here matters.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
  </interface>
</node>)";

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeSessionManager*>(self)->handle(method, parameters, invocation);
}

// No property handlers are needed, as the interfaces declare no properties.
const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

}  // namespace

// The context and loop exist before the thread that uses them starts. The wait ends early even
// when setup fails, since started_ is set either way.
FakeSessionManager::FakeSessionManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address] { run(address); });
    waitFor(10.0, [this] { return started_; });
}

// The quit runs on the bus thread. The join must come before the unrefs, because run() uses the
// loop and context until it returns.
FakeSessionManager::~FakeSessionManager() {
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    if (thread_.joinable())
        thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void FakeSessionManager::run(std::string address) {
    // GDBus delivers calls for registered objects to the context that is the thread's default at
    // registration, so this must come before the objects are registered.
    g_main_context_push_thread_default(context_);
    g_autoptr(GError) error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    bool owned = false;
    if (connection_ && node) {
        g_dbus_connection_register_object(connection_, "/org/gnome/SessionManager", node->interfaces[0], &kVTable,
                                          this, nullptr, nullptr);
        g_dbus_connection_register_object(connection_, kClientPath, node->interfaces[1], &kVTable, this, nullptr,
                                          nullptr);
        // 4: do not queue behind another owner.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.gnome.SessionManager", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owned = result == 1;  // primary owner
            g_variant_unref(reply);
        }
    }
    {
        // ready_ and started_ change under one lock, so a waiter that sees started_ also sees the
        // final ready_.
        std::lock_guard lock(mutex_);
        ready_ = owned;
        started_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    // Replies and signals may still be queued when the loop ends; the flush sends them before the
    // connection is released.
    if (connection_) {
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    if (node)
        g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
}

// Runs on the bus thread. Each branch that changes state releases the mutex before it notifies, so
// a woken waiter can take it at once, and each call gets a reply, so no caller is left waiting.
void FakeSessionManager::handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "RegisterClient") {
        {
            std::lock_guard lock(mutex_);
            clientRegistered_ = true;
        }
        changed_.notify_all();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
    } else if (name == "Inhibit") {
        // Cookies count up from 1 and are not reused: the first two calls get 1 and 2, even if 1
        // was lifted in between.
        unsigned cookie = 0;
        {
            std::lock_guard lock(mutex_);
            cookie = nextCookie_++;
            inhibitions_.insert(cookie);
        }
        changed_.notify_all();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (name == "Uninhibit") {
        guint32 cookie = 0;
        g_variant_get(parameters, "(u)", &cookie);
        {
            std::lock_guard lock(mutex_);
            // Erasing an unknown cookie changes nothing, and the caller still gets a normal reply.
            inhibitions_.erase(cookie);
        }
        changed_.notify_all();
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "IsInhibited") {
        // The flags the caller asks about are not looked at: the answer is true while any
        // inhibition is held.
        std::lock_guard lock(mutex_);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", !inhibitions_.empty()));
    } else {
        // EndSessionResponse ends up here; its arguments are dropped and an empty reply is sent.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// The predicate is tested under the mutex before any waiting, so an event that came earlier still
// counts. On a timeout the result is the predicate's last value.
template <class Pred>
bool FakeSessionManager::waitFor(double seconds, Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), pred);
}

bool FakeSessionManager::waitForClient(double seconds) {
    return waitFor(seconds, [this] { return clientRegistered_; });
}

// Returns without waiting for the signal to go out. The null destination broadcasts it to whoever
// listens on the bus.
void FakeSessionManager::queryEnd() {
    g_main_context_invoke(
        context_,
        +[](gpointer self) -> gboolean {
            auto* m = static_cast<FakeSessionManager*>(self);
            g_dbus_connection_emit_signal(m->connection_, nullptr, kClientPath,
                                          "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                          g_variant_new("(u)", 0u), nullptr);
            return G_SOURCE_REMOVE;
        },
        this);
}

// After two Inhibit calls nextCookie_ is 3, so n = 2 is met, whatever has been lifted since.
bool FakeSessionManager::waitForInhibitionsTaken(size_t n, double seconds) {
    return waitFor(seconds, [this, n] { return nextCookie_ - 1 >= n; });
}

// Waiting for 0 succeeds at once if nothing has been taken yet.
bool FakeSessionManager::waitForInhibitions(size_t n, double seconds) {
    return waitFor(seconds, [this, n] { return inhibitions_.size() == n; });
}

}  // namespace testsupport
