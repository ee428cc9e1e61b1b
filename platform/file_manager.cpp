/*
 * Shows an item through a chain of main-loop callbacks: showItem asks for the session bus, gotBus
 * sends the request and called reads the reply. A heap copy of the path travels along as user
 * data, and each callback takes it into a unique_ptr, so every exit frees it. No bus, a path that
 * gives no URI, or an error reply all lead to openFolder.
 */
#include "platform/file_manager.h"

#include "platform/gobject_ptr.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace platform::fileManager {
namespace {

// Long enough for a file manager that has to start first.
constexpr int kCallTimeoutMs = 10000;

FolderOpener& folderOpener() {
    static FolderOpener opener;
    return opener;
}

std::string uriOf(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

void openFolder(const std::string& itemPath) {
    GRef<GFile> item = adoptGRef(g_file_new_for_path(itemPath.c_str()));
    GRef<GFile> parent = adoptGRef(g_file_get_parent(item.get()));
    // The root directory has no parent, so for "/" the fallback opens nothing.
    if (!parent)
        return;
    GCharPtr uri(g_file_get_uri(parent.get()));
    if (!uri)
        return;
    if (const FolderOpener& opener = folderOpener()) {
        opener(uri.get());
        return;
    }
    g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

void called(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    GErrorPtr err;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out());
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    openFolder(*path);
}

void gotBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> path(static_cast<std::string*>(data));
    GErrorPtr err;
    GRef<GDBusConnection> bus = adoptGRef(g_bus_get_finish(result, err.out()));
    const std::string uri = uriOf(*path);
    if (!bus || uri.empty()) {
        openFolder(*path);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.c_str());
    // g_variant_new consumes the builder and the call takes the floating tuple, so neither is
    // freed here. release() hands the path to called, which also runs when the call fails or times
    // out.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, called, path.release());
}

}  // namespace

void showItem(const std::string& path) {
    // g_filename_to_uri accepts only absolute paths, so others stop here.
    if (path.empty() || path[0] != '/')
        return;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, gotBus, new std::string(path));
}

void setFolderOpenerForTesting(FolderOpener opener) {
    folderOpener() = std::move(opener);
}

}  // namespace platform::fileManager
