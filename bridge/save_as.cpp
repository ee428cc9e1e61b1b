/*
 * Lets the user write a copy of the page's text to a place chosen in a native save panel.
 * cmdSaveAs encodes the text and gathers what the answer needs, then hands the panel to the main
 * loop; the panel's response writes the file, authorizes its path with the application and answers
 * the page. A shared SavePanel carries window, id and bytes through these steps. The reply is the
 * new path, an error, or null when no file was chosen.
 */
#include "bridge/save_as.h"

#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "store/root.h"
#include "window/app_delegate.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace {

// One open panel: the window it answers and the bytes it writes. Freed when
// the panel ends.
struct SavePanel {
    // Keeps the window object alive while the panel is up. The window may be closed all the same,
    // hence the isOpen tests before showing and answering.
    std::shared_ptr<DocWin> win;
    std::int64_t id = 0;
    bool noReply = true;
    std::string bytes;
    platform::GRef<GtkFileChooserNative> native;
};

void answer(SavePanel& panel, const nlohmann::json& reply) {
    if (panel.win && panel.win->isOpen())
        panel.win->resolve(reply, panel.id, panel.noReply);
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    // Takes back the heap-allocated pointer runSavePanel gave to the signal, so it is freed on
    // return. Until then panel and dialog keep each other alive: the panel holds the dialog, and
    // the dialog's handler data holds the panel.
    std::unique_ptr<std::shared_ptr<SavePanel>> held(static_cast<std::shared_ptr<SavePanel>*>(data));
    std::shared_ptr<SavePanel> panel = *held;
    // `data` is freed on return, so no later response may reach this handler with it.
    g_signal_handlers_disconnect_by_data(dialog, data);
    nlohmann::json reply = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        platform::GRef<GFile> file = platform::GRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (file) {
            char* p = g_file_get_path(file.get());
            // A chosen place without a local path gives null here, and the reply then stays null,
            // as after Cancel.
            if (p) {
                reply = writeSaveAs(panel->win->app, p, panel->bytes);
                g_free(p);
            }
        }
    }
    answer(*panel, reply);
    gtk_native_dialog_destroy(dialog);
}

void runSavePanel(const std::shared_ptr<SavePanel>& panel, const std::string& name) {
    if (!panel->win || !panel->win->isOpen())
        return;  // nobody left to answer
    GtkWindow* parent = panel->win->host() ? panel->win->host()->window() : nullptr;
    panel->native = platform::GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        platform::tr("Save As", "另存为").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
        platform::tr("Save", "存储").c_str(), platform::tr("Cancel", "取消").c_str()));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel->native.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel->native.get()), TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);

    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Markdown");
    gtk_file_filter_add_suffix(filter, "md");
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference to the filter.
    g_object_unref(filter);

    const std::string root = FS::root();
    if (!root.empty() && FS::isDir(root)) {
        platform::GRef<GFile> dir = platform::GRef<GFile>::adopt(g_file_new_for_path(root.c_str()));
        gtk_file_chooser_set_current_folder(chooser, dir.get(), nullptr);
    }
    gtk_file_chooser_set_current_name(chooser, name.c_str());

    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(panel->native.get());
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new std::shared_ptr<SavePanel>(panel));
    gtk_native_dialog_show(dialog);
    busy::track(G_OBJECT(dialog));
}

}  // namespace

std::string saveAsName(const nlohmann::json& body) {
    std::string source = "Untitled.md";
    if (auto it = body.find("path"); it != body.end() && it->is_string())
        source = it->get<std::string>();
    return FS::lastComponent(source);
}

// A nonzero result of the write is used as an errno value for the message. A path that could not
// be written is not authorized.
nlohmann::json writeSaveAs(AppDelegate& app, const std::string& path, std::string_view bytes) {
    if (int err = FS::writeAtomic(path, bytes)) {
        DocIO::Error e{DocIO::kPOSIXErrorDomain, err, std::nullopt, std::strerror(err)};
        return {{"error", DocIO::writeErrorMessage(e, path)}};
    }
    // The page may now open and save the new file.
    app.authorize(path, AppDelegate::Grant::Paths);
    return {{"path", path}};
}

void cmdSaveAs(DocWin& win, const PageRequest& r) {
    auto panel = std::make_shared<SavePanel>();
    panel->win = win.shared_from_this();
    panel->id = r.id;
    panel->noReply = r.noReply;
    // A copy always in UTF-8 without a byte-order mark.
    panel->bytes = DocIO::encode(r.stringKey("text").value_or(""), r.stringKey("eol"), false);
    // Worked out now, since `r` only refers to the message body, which need not outlive this call;
    // the deferred function gets its own copy of the name.
    std::string name = saveAsName(r.body);
    platform::dispatch::main([panel = std::move(panel), name = std::move(name)] { runSavePanel(panel, name); });
}
