#include "window/file_drop.h"

#include "platform/gobject_ptr.h"
#include "store/paths.h"
#include "store/tree.h"
#include "web/js_encode.h"
#include "window/access.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <gtk/gtk.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

DroppedFiles sortDropped(const std::vector<std::string>& files) {
    DroppedFiles out;
    for (const std::string& f : files) {
        if (imageExtensions().count(lowercaseExtension(f)))
            out.pictures.push_back(f);
        else if (FS::isMarkdownName(FS::lastComponent(f)))
            out.documents.push_back(f);
    }
    return out;
}

namespace {

struct Dropped {
    std::vector<std::string> paths;  // the local files
    std::string text;                // every item as text: a path, else its address
};

Dropped droppedItems(const GValue* value) {
    Dropped d;
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
        return d;
    GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
    for (GSList* l = files; l; l = l->next) {
        platform::GCharPtr path{g_file_get_path(G_FILE(l->data))};
        platform::GCharPtr text{path ? nullptr : g_file_get_uri(G_FILE(l->data))};
        if (path)
            d.paths.emplace_back(path.get());
        if (!d.text.empty())
            d.text += '\n';
        d.text += path ? path.get() : text.get();
    }
    g_slist_free(files);
    return d;
}

std::string intText(long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Files dragged from another program; a drag that starts in the page itself
// (a picture or a link of the read view) stays the web view's.
bool takes(GtkDropTarget* target, GdkDrop* drop) {
    return drop && gdk_drop_get_drag(drop) == nullptr &&
           (gdk_drop_get_actions(drop) & gtk_drop_target_get_actions(target)) != 0 &&
           gdk_content_formats_match(gtk_drop_target_get_formats(target), gdk_drop_get_formats(drop));
}

gboolean onAccept(GtkDropTarget* target, GdkDrop* drop, gpointer) {
    return takes(target, drop);
}

struct DropSite {
    std::weak_ptr<DocWin> win;
    GtkDropTarget* target;  // owned by the overlay
};

// While such a drag is over the window the web view takes no part in it:
// it would answer the drag itself, after we do, and never hear of the drop.
// Once the pointer is picked past it, the web view sees the drag leave.
void letWebViewTakeDrags(DocWin& win, bool on) {
    gtk_widget_set_can_target(GTK_WIDGET(win.web()), on);
}

void onDragEnter(GtkDropControllerMotion* motion, double, double, gpointer data) {
    auto* site = static_cast<DropSite*>(data);
    auto win = site->win.lock();
    if (win && takes(site->target, gtk_drop_controller_motion_get_drop(motion)))
        letWebViewTakeDrags(*win, false);
}

void onDragLeave(GtkDropControllerMotion*, gpointer data) {
    if (auto win = static_cast<DropSite*>(data)->win.lock())
        letWebViewTakeDrags(*win, true);
}

gboolean onDrop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
    auto win = static_cast<DropSite*>(data)->win.lock();
    if (!win || !win->isOpen())
        return FALSE;
    letWebViewTakeDrags(*win, true);
    Dropped items = droppedItems(value);
    DroppedFiles dropped = sortDropped(items.paths);
    // The point in the page's own coordinates.
    GtkWidget* over = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
    graphene_point_t at{static_cast<float>(x), static_cast<float>(y)}, inView;
    if (!gtk_widget_compute_point(over, GTK_WIDGET(win->web()), &at, &inView))
        inView = at;
    const std::string point = intText(std::lround(inView.x)) + ", " + intText(std::lround(inView.y));

    // Nothing that becomes a picture or a document: the items go into the
    // text as the web view would have put them, their paths or addresses.
    if (dropped.empty()) {
        if (items.text.empty())
            return FALSE;
        win->call("void oq.dropText(" + jsString(items.text) + ", " + point + ")");
        return TRUE;
    }
    const bool pictures = !dropped.pictures.empty();
    if (pictures) {
        // The page asks for them once it has placed the caret there and
        // knows where the document keeps its pictures.
        win->droppedPictures = std::move(dropped.pictures);
        win->call("void oq.dropPictures(" + point + ")");
    }
    // A document opens in this window, or beside it when pictures go into
    // the document shown here or another document came first.
    bool tab = pictures;
    for (const std::string& doc : dropped.documents) {
        win->app.authorize(doc, AppDelegate::Grant::Paths);
        win->app.openFile(doc, *win, tab, std::nullopt);
        tab = true;
    }
    return TRUE;
}

}  // namespace

void attachFileDrop(DocWin& win) {
    GtkWidget* overlay = GTK_WIDGET(win.overlay());
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    // The site lives as long as the overlay, whose controllers use it.
    auto* site = new DropSite{win.weak_from_this(), target};
    g_object_set_data_full(G_OBJECT(overlay), "noravi-drop-site", site,
                           [](gpointer data) { delete static_cast<DropSite*>(data); });
    g_signal_connect(target, "accept", G_CALLBACK(onAccept), nullptr);
    g_signal_connect(target, "drop", G_CALLBACK(onDrop), site);
    // Before the web view's own drop handling, which would take the files
    // for their paths as text.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(target));

    GtkEventController* motion = gtk_drop_controller_motion_new();
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    g_signal_connect(motion, "enter", G_CALLBACK(onDragEnter), site);
    g_signal_connect(motion, "leave", G_CALLBACK(onDragLeave), site);
    gtk_widget_add_controller(overlay, motion);
}
