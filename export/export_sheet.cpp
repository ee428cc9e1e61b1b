/*
 * Asks for an export's options in a modal window and reports once whether to go on. The window is
 * built from a header, a form that depends on the kind, and two buttons; it owns the state its
 * handlers share. Controls write straight into the caller's options as they change, so edits are
 * there even after a cancel and the callback's flag is what tells the two endings apart. Buttons
 * and keys trigger the same two actions, which answer and then destroy the window; closing the
 * window by other means answers as a cancel.
 */
#include "export/export_sheet.h"

#include "platform/gobject_ptr.h"
#include "platform/lang.h"

#include <adwaita.h>

namespace ExportSheet {

namespace {

// Lives as long as its window, which deletes it. It shares ownership of the options, so pointers
// into them held by the controls stay valid meanwhile. A non-empty `done` means the sheet has not
// been answered yet.
struct Sheet {
    std::shared_ptr<ExportOptions> options;
    std::function<void(bool)> done;
    GtkWindow* window = nullptr;
};

// The icon is a bare pointer because every value given to it is a string literal; the texts are
// owned, being made by translation.
struct Header {
    const char* icon;
    std::string title;
    std::string subtitle;
};

// Any kind that is none of the others shows the PDF's header.
Header headerOf(const std::string& kind) {
    if (kind == "docx")
        return {"x-office-document-symbolic", platform::tr("Export Word Document", "导出 Word 文档"),
                platform::tr("Headings, lists, tables, footnotes and images as real Word structure.",
                             "标题、列表、表格、脚注与图片都将保留为原生 Word 结构。")};
    if (kind == "html")
        return {"text-html-symbolic", platform::tr("Export HTML", "导出 HTML"),
                platform::tr("One self-contained file, with images and math inside.",
                             "单个独立网页文件，内嵌图片与数学公式。")};
    if (kind == "png")
        return {"image-x-generic-symbolic", platform::tr("Export Image", "导出长图"),
                platform::tr("The whole document as one long image.", "将整篇文稿导出为一张长图。")};
    return {"printer-symbolic", platform::tr("Export PDF", "导出 PDF"),
            platform::tr("Light print style, with an outline built from your headings.",
                         "浅色印刷排版，并依据文稿标题生成目录大纲。")};
}

// Answers and closes, at most once. The callback is moved out and the member cleared before the
// call, so a second action or a close request arriving during it finds nothing left to call. The
// explicit clearing is needed because a moved-from std::function is not guaranteed to be empty.
// The window is destroyed last, since that may free the sheet.
void finish(Sheet* sheet, bool exported) {
    if (!sheet->done)
        return;
    auto done = std::move(sheet->done);
    sheet->done = nullptr;
    done(exported);
    gtk_window_destroy(sheet->window);
}

GtkWidget* headerRow(const std::string& kind) {
    const Header h = headerOf(kind);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_start(row, 20);
    gtk_widget_set_margin_end(row, 20);
    gtk_widget_set_margin_top(row, 18);
    gtk_widget_set_margin_bottom(row, 4);
    GtkWidget* icon = gtk_image_new_from_icon_name(h.icon);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 22);
    gtk_widget_add_css_class(icon, "dim-label");
    gtk_box_append(GTK_BOX(row), icon);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
    GtkWidget* title = gtk_label_new(h.title.c_str());
    gtk_widget_add_css_class(title, "heading");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    GtkWidget* subtitle = gtk_label_new(h.subtitle.c_str());
    gtk_widget_add_css_class(subtitle, "dim-label");
    gtk_widget_add_css_class(subtitle, "caption");
    gtk_label_set_xalign(GTK_LABEL(subtitle), 0);
    // Wrapping with a width limit keeps a long subtitle from stretching the window, which the user
    // cannot resize.
    gtk_label_set_wrap(GTK_LABEL(subtitle), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(subtitle), 48);
    gtk_box_append(GTK_BOX(texts), title);
    gtk_box_append(GTK_BOX(texts), subtitle);
    gtk_widget_set_hexpand(texts, TRUE);
    gtk_box_append(GTK_BOX(row), texts);
    return row;
}

// A change of segment emits the signal for both buttons. Going from A4 to US Letter, the A4 button
// reports itself off and is ignored, and the other one reports itself on and writes "letter".
void onPaperToggled(GtkToggleButton* button, gpointer data) {
    if (!gtk_toggle_button_get_active(button))
        return;
    auto* sheet = static_cast<Sheet*>(data);
    sheet->options->paper = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "paper"));
}

// A segmented choice of the two paper sizes; a stored size that is neither
// selects no segment and stays as it is until one is picked.
GtkWidget* paperRow(Sheet* sheet) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), platform::tr("Paper size", "纸张大小").c_str());
    GtkWidget* segments = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(segments, "linked");
    gtk_widget_set_valign(segments, GTK_ALIGN_CENTER);
    // The first button leads the group the later one joins; grouped toggle buttons allow at most
    // one to be active.
    GtkToggleButton* first = nullptr;
    const std::pair<const char*, std::string> choices[] = {{"a4", "A4"},
                                                          {"letter", platform::tr("US Letter", "US Letter 信纸")}};
    for (const auto& [value, label] : choices) {
        GtkWidget* button = gtk_toggle_button_new_with_label(label.c_str());
        // The literal is attached without a copy or a destroy function, which works because it
        // outlives every button. The toggle handler reads it back under the same key.
        g_object_set_data(G_OBJECT(button), "paper", const_cast<char*>(value));
        if (first)
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), first);
        else
            first = GTK_TOGGLE_BUTTON(button);
        // Set before the handler is connected, so building the row writes nothing to the options.
        // With "letter" stored, the first button stays off and the second goes on.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), sheet->options->paper == value);
        g_signal_connect(button, "toggled", G_CALLBACK(onPaperToggled), sheet);
        gtk_box_append(GTK_BOX(segments), button);
    }
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), segments);
    return row;
}

// The pointer leads into the options the sheet holds, so the new state is stored at once with no
// step to apply it later.
void onSwitched(GObject* toggle, GParamSpec*, gpointer field) {
    *static_cast<bool*>(field) = gtk_switch_get_active(GTK_SWITCH(toggle));
}

// A row with a switch that edits `field` of the sheet's options.
GtkWidget* switchRow(const std::string& title, bool& field) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
    GtkWidget* toggle = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(toggle), field);
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    // The address of the field is kept by the handler, so callers must pass a member of the shared
    // options and not a local copy.
    g_signal_connect(toggle, "notify::active", G_CALLBACK(onSwitched), &field);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), toggle);
    // Makes a click anywhere on the row flip the switch, not only one on the switch itself.
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), toggle);
    return row;
}

// Each call adds one framed list to the box, so rows passed together appear as one block.
// Selection is off because the rows carry controls and are not themselves choices.
void group(GtkWidget* box, std::initializer_list<GtkWidget*> rows) {
    GtkWidget* list = gtk_list_box_new();
    gtk_widget_add_css_class(list, "boxed-list");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    for (GtkWidget* row : rows)
        gtk_list_box_append(GTK_LIST_BOX(list), row);
    gtk_box_append(GTK_BOX(box), list);
}

// The options a kind has: the PDF its paper, header and footer and page
// breaks; the Word document its paper and page numbers; HTML and the image
// none.
GtkWidget* form(Sheet* sheet, const std::string& kind) {
    // Null tells show() that there is no form to place, and the options are then left as they
    // came.
    if (kind == "html" || kind == "png")
        return nullptr;
    ExportOptions& o = *sheet->options;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(box, 20);
    gtk_widget_set_margin_end(box, 20);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    group(box, {paperRow(sheet)});
    const std::string footer = platform::tr("Page numbers in footer", "页脚显示页码");
    // The Word form ends here. The header and page break options get no switches, so their values
    // pass through unchanged and are still there for a later PDF export.
    if (kind == "docx") {
        group(box, {switchRow(footer, o.footer)});
        return box;
    }
    group(box, {switchRow(platform::tr("Document title in header", "页眉显示文稿标题"), o.header),
                switchRow(footer, o.footer)});
    group(box, {switchRow(platform::tr("Start each H1 on a new page", "每个一级标题另起一页"), o.h1break),
                switchRow(platform::tr("Break pages at horizontal rules (---)", "在分隔线（---）处分页"), o.hrbreak)});
    // This is a hint with no option behind it: the marker is written in the document's text, not
    // chosen in the sheet.
    GtkWidget* note = gtk_label_new(platform::tr("A line with <!-- pagebreak --> always starts a new page.",
                                                 "单独一行的 <!-- pagebreak --> 始终会强制分页。")
                                        .c_str());
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_widget_add_css_class(note, "caption");
    gtk_box_append(GTK_BOX(box), note);
    return box;
}

// The buttons know only action names. GTK looks these up through the button's ancestors and finds
// them in the "sheet" group that show() puts on the window, so the names here, in the key bindings
// and in that group must agree.
GtkWidget* buttonRow() {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(row, 20);
    gtk_widget_set_margin_end(row, 20);
    gtk_widget_set_margin_top(row, 2);
    gtk_widget_set_margin_bottom(row, 18);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    GtkWidget* cancel = gtk_button_new_with_label(platform::tr("Cancel", "取消").c_str());
    gtk_actionable_set_action_name(GTK_ACTIONABLE(cancel), "sheet.cancel");
    GtkWidget* ok = gtk_button_new_with_label(platform::tr("Export…", "导出…").c_str());
    gtk_actionable_set_action_name(GTK_ACTIONABLE(ok), "sheet.export");
    gtk_widget_add_css_class(ok, "suggested-action");
    gtk_box_append(GTK_BOX(row), cancel);
    gtk_box_append(GTK_BOX(row), ok);
    return row;
}

void onCancel(GSimpleAction*, GVariant*, gpointer data) {
    finish(static_cast<Sheet*>(data), false);
}

void onExport(GSimpleAction*, GVariant*, gpointer data) {
    finish(static_cast<Sheet*>(data), true);
}

// Reached when the window is asked to close without an action, as by its window manager. It
// answers false if nothing has answered yet, and leaves the destroying to GTK, so it does not go
// through finish(), which would destroy the window itself.
gboolean onCloseRequest(GtkWindow*, gpointer data) {
    auto* sheet = static_cast<Sheet*>(data);
    if (sheet->done) {
        auto done = std::move(sheet->done);
        sheet->done = nullptr;
        done(false);
    }
    return FALSE;  // the window closes
}

// Escape and Return act before any control of the sheet sees them.
void addKeys(GtkWidget* window) {
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    // The keypad's Enter is a key of its own to GTK and needs its own binding. Each key runs the
    // same action as a button, so both ways end in finish().
    const std::pair<const char*, const char*> bindings[] = {
        {"Escape", "sheet.cancel"}, {"Return", "sheet.export"}, {"KP_Enter", "sheet.export"}};
    for (const auto& [key, action] : bindings)
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                             gtk_shortcut_new(gtk_shortcut_trigger_parse_string(key),
                                                              gtk_named_action_new(action)));
    gtk_widget_add_controller(window, keys);
}

}  // namespace

GtkWindow* show(const std::string& kind, GtkWindow* parent, std::shared_ptr<ExportOptions> options,
                std::function<void(bool exported)> done) {
    // The window pointer is filled in just below, before any handler that uses it is connected.
    auto* sheet = new Sheet{std::move(options), std::move(done), nullptr};
    GtkWidget* window = adw_window_new();
    sheet->window = GTK_WINDOW(window);
    // Ties the sheet's life to the window: the state is deleted with it, and no handler has to
    // free it.
    g_object_set_data_full(G_OBJECT(window), "export-sheet", sheet, [](gpointer p) { delete static_cast<Sheet*>(p); });
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // Only the width is fixed; -1 lets the height follow the form, which differs by kind.
    gtk_window_set_default_size(GTK_WINDOW(window), 420, -1);
    gtk_window_set_title(GTK_WINDOW(window), headerOf(kind).title.c_str());

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(content), headerRow(kind));
    // Without a form, the header row is the content's only child so far. Its bottom margin goes
    // from 4 to 16 to keep a gap above the buttons.
    if (GtkWidget* f = form(sheet, kind))
        gtk_box_append(GTK_BOX(content), f);
    else
        gtk_widget_set_margin_bottom(gtk_widget_get_first_child(content), 16);
    gtk_box_append(GTK_BOX(content), buttonRow());
    adw_window_set_content(ADW_WINDOW(window), content);

    static const GActionEntry entries[] = {{"cancel", onCancel, nullptr, nullptr, nullptr, {}},
                                           {"export", onExport, nullptr, nullptr, nullptr, {}}};
    // The local reference ends with this function; the window keeps its own once the group is
    // inserted.
    auto group = platform::GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    // The sheet is passed as the data of both actions, which is how they reach the callback and
    // the window.
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), entries, G_N_ELEMENTS(entries), sheet);
    gtk_widget_insert_action_group(window, "sheet", G_ACTION_GROUP(group.get()));
    addKeys(window);
    g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), sheet);

    gtk_window_present(GTK_WINDOW(window));
    // Returned while the sheet is still open, as the answer comes later through the callback. The
    // caller gets no reference of its own, and the pointer is no longer good once the window has
    // been destroyed.
    return GTK_WINDOW(window);
}

}  // namespace ExportSheet
