// Another program the writer drags files from, as from a file manager: a
// small window whose whole face is a drag source offering the files named
// on its command line as a file list. It says on standard output when it is
// on screen ("ready"), when the window under the pointer has accepted the
// drag ("accepted") and how the drag ended: taken by the window it was
// dropped on ("dropped"), or not ("cancelled").
#include <gtk/gtk.h>

#include <cstdio>

namespace {

GSList* files = nullptr;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

GdkContentProvider* onPrepare(GtkDragSource*, double, double, gpointer) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_set_boxed(&value, files);
    GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
    g_value_unset(&value);
    return provider;
}

void onAction(GdkDrag* drag, GParamSpec*, gpointer) {
    say(gdk_drag_get_selected_action(drag) != 0 ? "accepted" : "refused");
}

void onBegin(GtkDragSource*, GdkDrag* drag, gpointer) {
    g_signal_connect(drag, "notify::selected-action", G_CALLBACK(onAction), nullptr);
    g_signal_connect(drag, "dnd-finished", G_CALLBACK(+[](GdkDrag*, gpointer) { say("dropped"); }), nullptr);
}

gboolean onCancel(GtkDragSource*, GdkDrag*, GdkDragCancelReason reason, gpointer) {
    say(reason == GDK_DRAG_CANCEL_NO_TARGET ? "cancelled: no target"
        : reason == GDK_DRAG_CANCEL_USER_CANCELLED ? "cancelled: by the user" : "cancelled: error");
    return FALSE;
}

void onActivate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "noravi drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
    GtkWidget* face = gtk_label_new("drag me");
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(onPrepare), nullptr);
    g_signal_connect(source, "drag-begin", G_CALLBACK(onBegin), nullptr);
    g_signal_connect(source, "drag-cancel", G_CALLBACK(onCancel), nullptr);
    gtk_widget_add_controller(face, GTK_EVENT_CONTROLLER(source));
    gtk_window_set_child(GTK_WINDOW(window), face);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { say("ready"); }), nullptr);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        files = g_slist_append(files, g_file_new_for_commandline_arg(argv[i]));
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
    // The files are ours, not the application's to open.
    char* only[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, only);
    g_object_unref(app);
    g_slist_free_full(files, g_object_unref);
    return status;
}
