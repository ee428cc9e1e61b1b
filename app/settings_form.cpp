/*
 * Builds a preferences page whose controls read from and write to a LookStore. Each group method
 * creates its widgets and records in bound_, under a store key, how to refresh them and which
 * handler to block meanwhile. The constructor needs the groups built before it runs sync for each
 * key, and then registers a listener that passes later store changes to sync. User input goes the
 * other way: a widget's handler calls a store setter, and sync does the redrawing. Snippet rows
 * stay outside bound_; rows_ holds them by id and syncSnippets matches them to the stored list.
 */
#include "app/settings_form.h"

#include "app/welcome.h"
#include "look/ink.h"
#include "platform/lang.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using platform::tr;

// One option of a setting: the value handed to the store, and its label in two languages. The
// pointers refer to string literals, which live as long as the program, so handlers may keep
// `value` as raw user data without copying or freeing it.
struct Choice {
    const char* value;
    const char* en;
    const char* zh;
};

constexpr Choice kThemes[] = {
    {"system", "Follow System", "跟随系统"}, {"light", "Light", "浅色"}, {"dark", "Dark", "深色"}};
// typographyGroup walks this table and kWidths with a fixed count of three, so a change in the
// number of entries must be matched in its loop.
constexpr Choice kLineHeights[] = {
    {"compact", "Compact", "紧凑"}, {"comfortable", "Comfortable", "适中"}, {"airy", "Airy", "宽松"}};
constexpr Choice kWidths[] = {{"standard", "Standard", "标准"}, {"wide", "Wide", "宽"}, {"full", "Full", "全宽"}};

// Puts a field's text in place as where editing starts: loading it is no
// edit the writer could undo (an undo would empty the field).
void loadText(GtkEditable* field, const std::string& text) {
    // The earlier setting is remembered and put back, rather than switched on regardless, so a
    // field that had undo turned off keeps it off.
    const bool undo = gtk_editable_get_enable_undo(field);
    gtk_editable_set_enable_undo(field, FALSE);
    gtk_editable_set_text(field, text.c_str());
    gtk_editable_set_enable_undo(field, undo);
}

// The wheel turns the slider only while the slider has the keyboard focus;
// otherwise it scrolls the form, as it does over every other row. A pointer
// passing over the slider on its way down the form changes nothing.
void wheelOnlyWhenFocused(GtkWidget* slider) {
    // The list model is a new reference owned here, and so is each item taken from it; both are
    // released below. The slider keeps its own references to its controllers.
    GListModel* controllers = gtk_widget_observe_controllers(slider);
    const guint n = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < n; ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_SCROLL(c)) {
            // Starts switched off because a new slider has no focus and the notify handler runs
            // only when the focus changes. Only scroll controllers are touched, so dragging and
            // the arrow keys work as before.
            gtk_event_controller_set_propagation_phase(c, GTK_PHASE_NONE);
            // Connecting with the controller as the bound object drops the handler when the
            // controller goes away, so the callback can't be given a dead pointer.
            g_signal_connect_object(slider, "notify::has-focus", G_CALLBACK(+[](GtkWidget* w, GParamSpec*, gpointer c) {
                                        gtk_event_controller_set_propagation_phase(
                                            GTK_EVENT_CONTROLLER(c),
                                            gtk_widget_has_focus(w) ? GTK_PHASE_BUBBLE : GTK_PHASE_NONE);
                                    }),
                                    c, GConnectFlags(0));
        }
        g_object_unref(c);
    }
    g_object_unref(controllers);
}

// Asked afresh at each drawing of a card, so after a change of appearance a queued redraw is
// enough; no copy of the flag has to be updated.
bool darkAppearance() {
    return adw_style_manager_get_dark(adw_style_manager_get_default());
}

// The result is a floating widget: whoever adds it to a container becomes its owner. The same
// holds for the other small builders below.
GtkWidget* group(const std::string& title) {
    GtkWidget* g = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(g), title.c_str());
    return g;
}

// A note under a group: wrapping, dim, small.
GtkWidget* footer(const std::string& text) {
    GtkWidget* l = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    // Limits the natural width to about 60 characters, so a long note wraps instead of asking for
    // one very wide line.
    gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
    gtk_widget_add_css_class(l, "dim-label");
    gtk_widget_add_css_class(l, "caption");
    gtk_widget_set_margin_top(l, 6);
    return l;
}

// A row that only holds its content (no title, not activatable). Only
// preferences rows join a group's list.
GtkWidget* plainRow(GtkWidget* content) {
    // Neither activatable nor selectable, so a click on the row's empty area does nothing; buttons
    // placed inside still take their own clicks.
    GtkWidget* row = adw_preferences_row_new();
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_widget_set_margin_start(content, 12);
    gtk_widget_set_margin_end(content, 12);
    gtk_widget_set_margin_top(content, 8);
    gtk_widget_set_margin_bottom(content, 8);
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), content);
    return row;
}

GtkWidget* hbox(int spacing) {
    GtkWidget* b = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
    // Keeps the content at its own height in the middle of a taller row instead of stretching it.
    gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
    return b;
}

GtkWidget* dimLabel(const char* text) {
    GtkWidget* l = gtk_label_new(text);
    gtk_widget_add_css_class(l, "dim-label");
    return l;
}

// A miniature page for one theme: the card (drawn) over its title, as one
// flat button, so a click anywhere on it or the keyboard chooses the theme.
GtkWidget* swatch(const Choice& c, LookStore& look) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 7);
    GtkWidget* card = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(card), kSwatchWidth);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(card), kSwatchHeight);
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    // The drawing function gets the theme's value as user data. It is a literal with static
    // lifetime, hence no destroy function.
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(card),
        +[](GtkDrawingArea* area, cairo_t* cr, int, int, gpointer id) {
            // The button does not exist yet when this function is set, so it is looked up at
            // drawing time. Its "selected" class, set by showSelected, is what tells the card
            // whether to draw itself as chosen.
            GtkWidget* button = gtk_widget_get_ancestor(GTK_WIDGET(area), GTK_TYPE_BUTTON);
            drawSwatchCard(cr, static_cast<const char*>(id), gtk_widget_has_css_class(button, "selected"),
                           darkAppearance());
        },
        const_cast<char*>(c.value), nullptr);
    gtk_box_append(GTK_BOX(box), card);
    GtkWidget* title = gtk_label_new(tr(c.en, c.zh).c_str());
    gtk_widget_add_css_class(title, "swatch-title");
    gtk_box_append(GTK_BOX(box), title);

    GtkWidget* button = gtk_button_new();
    gtk_widget_set_name(button, (std::string("swatch-") + c.value).c_str());
    gtk_widget_add_css_class(button, "swatch");
    gtk_widget_add_css_class(button, "flat");
    gtk_button_set_child(GTK_BUTTON(button), box);
    // The button's child is a box, not a plain label, so the name for assistive tools is given
    // explicitly. The -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tr(c.en, c.zh).c_str(),
                                   -1);
    // The handler's user data is already taken by the theme's value, so the store travels as
    // object data on the button. It is a borrowed pointer: the store must outlive the button.
    g_object_set_data(G_OBJECT(button), "look", &look);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer id) {
                         auto* l = static_cast<LookStore*>(g_object_get_data(G_OBJECT(b), "look"));
                         // The click writes to the store and leaves the swatches alone. Their
                         // selected look is set by the "theme" entry of bound_ when sync runs for
                         // that key.
                         l->setTheme(static_cast<const char*>(id));
                     }),
                     const_cast<char*>(c.value));
    return button;
}

// Depends on the order in which swatch fills its box: the card is the first child and the title
// the last. Adding a widget at either end would make this restyle or redraw the wrong one.
void showSelected(GtkWidget* swatch, bool selected) {
    GtkWidget* box = gtk_button_get_child(GTK_BUTTON(swatch));
    GtkWidget* title = gtk_widget_get_last_child(box);
    if (selected) {
        gtk_widget_add_css_class(swatch, "selected");
        gtk_widget_remove_css_class(title, "dim-label");
    } else {
        gtk_widget_remove_css_class(swatch, "selected");
        gtk_widget_add_css_class(title, "dim-label");
    }
    gtk_accessible_update_state(GTK_ACCESSIBLE(swatch), GTK_ACCESSIBLE_STATE_SELECTED, selected, -1);
    // The card reads the "selected" class while drawing, so it has to be redrawn after the class
    // has changed.
    gtk_widget_queue_draw(gtk_widget_get_first_child(box));
}

}  // namespace

std::string fontSizeText(double size) {
    // Must come before the cast below, since converting NaN, an infinity or a value too large for
    // long long is undefined. Such sizes show a dash instead of a number.
    if (!std::isfinite(size) || std::fabs(size) > std::numeric_limits<int>::max())
        return "— px";
    // trunc cuts toward zero and does not round: 16.9 becomes "16 px" and -3.9 becomes "-3 px".
    return std::to_string(static_cast<long long>(std::trunc(size))) + " px";
}

SettingsForm::SettingsForm(LookStore& look, std::function<void(GtkWidget*)> chooseFolder)
    : look_(look), chooseFolder_(std::move(chooseFolder)) {
    page_ = adw_preferences_page_new();
    // Turns the floating reference into one the form owns, so page_ stays valid whether or not it
    // sits in a window. The destructor gives it back.
    g_object_ref_sink(page_);
    // A braced list is evaluated from left to right, so this is both the order of the groups on
    // the page and the order in which bound_ is filled.
    for (GtkWidget* g : {themeGroup(), typographyGroup(), focusGroup(), headingsGroup(), folderGroup(),
                         snippetsGroup()})
        adw_preferences_page_add(ADW_PREFERENCES_PAGE(page_), ADW_PREFERENCES_GROUP(g));
    // First fill of the controls; the handlers are blocked, so nothing is stored. "snippets" is
    // not in the list because snippetsGroup has already made its rows from the store.
    for (const char* key : {"theme", "fontSize", "lineHeight", "width", "numbering", "focusDim", "focusCenter",
                            "writingFolder"})
        sync(key);
    // maxHeight_ is still -1 here, which for GTK means no limit, until setMaxHeight gives a real
    // one.
    applyHeight();
    listener_ = look_.listen([this](std::string_view key) { sync(key); });
    // The swatches' borders and ring follow the appearance.
    darkHandler_ = g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                                            G_CALLBACK(+[](SettingsForm* f) {
                                                for (auto& [_, sw] : f->swatches_)
                                                    gtk_widget_queue_draw(gtk_widget_get_first_child(
                                                        gtk_button_get_child(GTK_BUTTON(sw))));
                                            }),
                                            this);
}

SettingsForm::~SettingsForm() {
    // The listener and the dark handler both hold a bare pointer to this form, while the store and
    // the style manager live on without it. Both must be unhooked, or the next change would call
    // into a destroyed form.
    look_.unlisten(listener_);
    g_signal_handler_disconnect(adw_style_manager_get_default(), darkHandler_);
    g_object_unref(page_);
}

GtkWidget* SettingsForm::themeGroup() {
    GtkWidget* g = group(tr("Theme", "主题"));
    GtkWidget* row = hbox(12);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    for (const Choice& c : kThemes) {
        GtkWidget* sw = swatch(c, look_);
        // Kept by theme value for two later uses: marking the chosen swatch and redrawing the
        // cards when the appearance changes.
        swatches_[c.value] = sw;
        gtk_box_append(GTK_BOX(row), sw);
    }
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), plainRow(row));
    // There is no object to block: showSelected changes classes and state but never emits
    // "clicked", so syncing can't write back. A stored theme that matches no swatch leaves all of
    // them unselected.
    bound_.emplace("theme", Bound{nullptr, 0, [this] {
                       for (auto& [id, sw] : swatches_)
                           showSelected(sw, look_.theme() == id);
                   }});
    return g;
}

GtkWidget* SettingsForm::typographyGroup() {
    GtkWidget* g = group(tr("Typography", "排版"));

    GtkWidget* size = hbox(10);
    GtkWidget* small = dimLabel("A");
    gtk_widget_add_css_class(small, "font-size-small");
    gtk_box_append(GTK_BOX(size), small);
    // Starts at 16, runs from 14 to 20 in steps of 1. The page size is 0 because a slider has no
    // visible page; a larger one would keep it from reaching 20. The scale owns the adjustment and
    // fontSize_ merely points to it.
    fontSize_ = gtk_adjustment_new(16, 14, 20, 1, 1, 0);
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, fontSize_);
    gtk_widget_set_name(scale, "fontSize");
    gtk_scale_set_digits(GTK_SCALE(scale), 0);
    gtk_range_set_round_digits(GTK_RANGE(scale), 0);
    gtk_widget_set_size_request(scale, 170, -1);
    wheelOnlyWhenFocused(scale);
    gtk_box_append(GTK_BOX(size), scale);
    GtkWidget* big = dimLabel("A");
    gtk_widget_add_css_class(big, "font-size-big");
    gtk_box_append(GTK_BOX(size), big);
    fontSizeValue_ = dimLabel("");
    gtk_widget_set_name(fontSizeValue_, "fontSizeValue");
    gtk_widget_add_css_class(fontSizeValue_, "numeric");
    // Right-aligned in a fixed minimum width, so the slider beside it does not shift as the text
    // changes.
    gtk_label_set_xalign(GTK_LABEL(fontSizeValue_), 1);
    gtk_widget_set_size_request(fontSizeValue_, 40, -1);
    gtk_box_append(GTK_BOX(size), fontSizeValue_);
    // Each whole step the slider takes is stored at once. Only the user moves
    // it: while the form follows the store its handler is blocked, so a
    // stored size outside the slider's range stays as it is.
    const gulong h = g_signal_connect(fontSize_, "value-changed", G_CALLBACK(+[](GtkAdjustment* a, gpointer self) {
                                          static_cast<SettingsForm*>(self)->look_.setFontSize(
                                              std::round(gtk_adjustment_get_value(a)));
                                      }),
                                      this);
    // The adjustment clamps what it is given but the label does not: a stored 24 puts the slider
    // at its end, 20, while the text reads "24 px".
    bound_.emplace("fontSize", Bound{G_OBJECT(fontSize_), h, [this] {
                       gtk_adjustment_set_value(fontSize_, look_.fontSize());
                       gtk_label_set_text(GTK_LABEL(fontSizeValue_), fontSizeText(look_.fontSize()).c_str());
                   }});
    GtkWidget* sizeRow = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(sizeRow), tr("Font size", "字号").c_str());
    adw_action_row_add_suffix(ADW_ACTION_ROW(sizeRow), size);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), sizeRow);

    // Describes one row of linked buttons. The member pointers name the store's getter and setter,
    // so a single loop can build both rows.
    struct Seg {
        const char* key;
        const char* en;
        const char* zh;
        const Choice* choices;
        const std::string& (LookStore::*get)() const;
        void (LookStore::*set)(std::string);
    } segs[] = {
        {"lineHeight", "Line height", "行高", kLineHeights, &LookStore::lineHeight, &LookStore::setLineHeight},
        {"width", "Text width", "正文宽度", kWidths, &LookStore::width, &LookStore::setWidth},
    };
    for (const Seg& s : segs) {
        GtkWidget* box = hbox(0);
        gtk_widget_add_css_class(box, "linked");
        gtk_widget_set_size_request(box, 300, -1);
        gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
        GtkToggleButton* first = nullptr;
        for (int i = 0; i < 3; ++i) {
            const Choice& c = s.choices[i];
            GtkWidget* b = gtk_toggle_button_new_with_label(tr(c.en, c.zh).c_str());
            gtk_widget_set_name(b, (std::string(s.key) + "-" + c.value).c_str());
            // Later buttons join the first one's group, which makes them exclusive: turning one on
            // turns the previous one off.
            if (first)
                gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), first);
            else
                first = GTK_TOGGLE_BUTTON(b);
            g_object_set_data(G_OBJECT(b), "value", const_cast<char*>(c.value));
            // A handler has room for one user data pointer but needs two things, the form and the
            // setter, so they are packed together.
            struct Target {
                SettingsForm* form;
                void (LookStore::*set)(std::string);
            };
            // Owned by the signal connection: the destroy function below deletes it when the
            // handler is disconnected or the button is finalized.
            auto* t = new Target{this, s.set};
            const gulong th = g_signal_connect_data(
                b, "toggled", G_CALLBACK(+[](GtkToggleButton* tb, gpointer data) {
                    // Choosing another segment emits "toggled" twice, once for the button going
                    // off and once for the one going on. Only the latter carries the new value.
                    if (!gtk_toggle_button_get_active(tb))
                        return;
                    auto* t = static_cast<Target*>(data);
                    (t->form->look_.*(t->set))(static_cast<const char*>(g_object_get_data(G_OBJECT(tb), "value")));
                }),
                t, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
            // Copied out because `segs` is a local array, while the function stored in bound_ runs
            // long after this method has returned.
            auto get = s.get;
            // Three entries share one key, which is why bound_ is a multimap. The comparison is
            // between a std::string and a C string, so it compares the text and not the pointers.
            bound_.emplace(s.key, Bound{G_OBJECT(b), th, [this, b, get, value = c.value] {
                               // A stored value matching no option leaves every
                               // segment off.
                               gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), (look_.*get)() == value);
                           }});
            gtk_box_append(GTK_BOX(box), b);
        }
        GtkWidget* row = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), tr(s.en, s.zh).c_str());
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), box);
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), row);
    }
    return g;
}

// Builds a switch with its two directions: the handler calls `set`, the bound_ entry reads `get`.
// `name` serves as widget name and as store key, so it must equal the key the store reports for
// this setting, or the switch won't follow it.
GtkWidget* SettingsForm::switchRow(const char* name, const std::string& title, const std::string& subtitle,
                                   bool (LookStore::*get)() const, void (LookStore::*set)(bool)) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
    if (!subtitle.empty())
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
    GtkWidget* sw = gtk_switch_new();
    gtk_widget_set_name(sw, name);
    gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), sw);
    // Lets a click anywhere on the row flip the switch.
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), sw);
    struct Target {
        SettingsForm* form;
        void (LookStore::*set)(bool);
    };
    auto* t = new Target{this, set};
    const gulong h = g_signal_connect_data(
        sw, "notify::active", G_CALLBACK(+[](GtkSwitch* s, GParamSpec*, gpointer data) {
            auto* t = static_cast<Target*>(data);
            (t->form->look_.*(t->set))(gtk_switch_get_active(s));
        }),
        t, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
    bound_.emplace(name, Bound{G_OBJECT(sw), h, [this, sw, get] { gtk_switch_set_active(GTK_SWITCH(sw), (look_.*get)()); }});
    return row;
}

GtkWidget* SettingsForm::focusGroup() {
    GtkWidget* g = group(tr("Focus", "专注"));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g),
                              switchRow("focusDim", tr("Dim other paragraphs", "淡化其他段落"), "",
                                        &LookStore::focusDim, &LookStore::setFocusDim));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g),
                              switchRow("focusCenter", tr("Keep line centered", "当前行居中"), "",
                                        &LookStore::focusCenter, &LookStore::setFocusCenter));
    // The note is a label and not a preferences row, so the group places it below the list instead
    // of inside it.
    adw_preferences_group_add(
        ADW_PREFERENCES_GROUP(g),
        footer(tr("Focus (Ctrl+Alt+Shift+F) hides everything but the text. Full screen stays separate (F11).",
                  "专注模式（Ctrl+Alt+Shift+F）会隐藏正文以外的一切界面，全屏（F11）保持独立。")));
    return g;
}

GtkWidget* SettingsForm::headingsGroup() {
    GtkWidget* g = group(tr("Headings", "标题"));
    adw_preferences_group_add(
        ADW_PREFERENCES_GROUP(g),
        switchRow("numbering", tr("Number headings", "标题自动编号"),
                  tr("1. · 1.1 · 1.1.1 — shown on screen and in exports, never written to the file.",
                     "1. · 1.1 · 1.1.1 — 仅在屏幕显示与导出时生效，不写入 Markdown 原文。"),
                  &LookStore::numbering, &LookStore::setNumbering));
    return g;
}

GtkWidget* SettingsForm::folderGroup() {
    GtkWidget* g = group(tr("Writing Folder", "写作文件夹"));
    GtkWidget* box = hbox(12);
    folderText_ = dimLabel("");
    gtk_widget_set_name(folderText_, "folderText");
    // Shortens a long path in the middle, so its beginning and its last folder stay readable. With
    // hexpand the label takes the width the button leaves free.
    gtk_label_set_ellipsize(GTK_LABEL(folderText_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(folderText_), 0);
    gtk_widget_set_hexpand(folderText_, TRUE);
    gtk_box_append(GTK_BOX(box), folderText_);
    GtkWidget* change = gtk_button_new_with_label(tr("Change…", "更改…").c_str());
    gtk_widget_set_name(change, "changeFolder");
    // The click changes no text here. The label is refreshed by the "writingFolder" entry below,
    // once the store holds another folder.
    g_signal_connect_swapped(change, "clicked", G_CALLBACK(+[](SettingsForm* f) {
                                 if (f->chooseFolder_)
                                     f->chooseFolder_(f->page_);
                             }),
                             this);
    gtk_box_append(GTK_BOX(box), change);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), plainRow(box));
    bound_.emplace("writingFolder", Bound{nullptr, 0, [this] {
                       const std::string& f = look_.writingFolder();
                       gtk_label_set_text(GTK_LABEL(folderText_), f.empty() ? "—" : friendlyFolderPath(f).c_str());
                   }});
    return g;
}

GtkWidget* SettingsForm::snippetsGroup() {
    GtkWidget* g = group(tr("Snippets", "文本片段"));
    // Must be set before the rows are made: addSnippetRow adds to snippetGroup_ as long as addRow_
    // is null.
    snippetGroup_ = g;

    GtkWidget* builtins = hbox(10);
    auto pair = [&](const char* abbr, const std::string& what) {
        GtkWidget* p = hbox(4);
        GtkWidget* a = gtk_label_new(abbr);
        gtk_widget_add_css_class(a, "monospace");
        gtk_box_append(GTK_BOX(p), a);
        gtk_box_append(GTK_BOX(p), dimLabel(what.c_str()));
        gtk_box_append(GTK_BOX(builtins), p);
    };
    pair(";date", tr("Today’s date", "今天的日期"));
    GtkWidget* dot = dimLabel("·");
    gtk_box_append(GTK_BOX(builtins), dot);
    pair(";time", tr("Current time", "当前时间"));
    GtkWidget* builtinRow = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(builtinRow), tr("Built-in", "内置").c_str());
    adw_action_row_add_suffix(ADW_ACTION_ROW(builtinRow), builtins);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), builtinRow);

    for (const Snippet& s : look_.snippets())
        addSnippetRow(s);

    GtkWidget* addBox = hbox(6);
    gtk_box_append(GTK_BOX(addBox), gtk_image_new_from_icon_name("list-add-symbolic"));
    gtk_box_append(GTK_BOX(addBox), gtk_label_new(tr("Add Snippet", "添加文本片段").c_str()));
    GtkWidget* add = gtk_button_new();
    gtk_widget_set_name(add, "addSnippet");
    gtk_button_set_child(GTK_BUTTON(add), addBox);
    gtk_widget_add_css_class(add, "flat");
    gtk_widget_set_halign(add, GTK_ALIGN_START);
    g_signal_connect_swapped(add, "clicked", G_CALLBACK(+[](SettingsForm* f) { f->addSnippet(); }), this);
    // Assigned after the stored snippets have their rows. Until then addSnippetRow appends to the
    // group; from here on it inserts above this row.
    addRow_ = plainRow(add);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(g), addRow_);

    adw_preferences_group_add(
        ADW_PREFERENCES_GROUP(g),
        footer(tr("Type an abbreviation, then a space or punctuation, to expand it. Use {date} or {time} inside an "
                  "expansion.",
                  "输入缩写后按空格或标点即可展开。展开内容中可使用 {date} 或 {time}。")));
    return g;
}

// Creates the widgets for one snippet and records them in rows_ under its id. The returned
// reference stays valid while other rows come and go, since a std::map does not move its elements.
SettingsForm::SnippetRow& SettingsForm::addSnippetRow(const Snippet& s) {
    SnippetRow& r = rows_[s.id];
    GtkWidget* box = hbox(10);
    GtkWidget* abbr = gtk_entry_new();
    gtk_widget_set_name(abbr, "snippetAbbr");
    gtk_entry_set_placeholder_text(GTK_ENTRY(abbr), tr(";abbr", ";缩写").c_str());
    gtk_widget_add_css_class(abbr, "monospace");
    gtk_widget_set_size_request(abbr, 96, -1);
    gtk_editable_set_width_chars(GTK_EDITABLE(abbr), 6);
    // Filled before the "changed" handlers are connected below, so loading the stored text does
    // not count as an edit.
    loadText(GTK_EDITABLE(abbr), s.abbr);
    gtk_box_append(GTK_BOX(box), abbr);

    GtkWidget* arrow = gtk_image_new_from_icon_name("go-next-symbolic");
    gtk_widget_add_css_class(arrow, "dim-label");
    gtk_box_append(GTK_BOX(box), arrow);

    GtkWidget* text = gtk_entry_new();
    gtk_widget_set_name(text, "snippetText");
    gtk_entry_set_placeholder_text(GTK_ENTRY(text), tr("Expands to…", "展开为…").c_str());
    gtk_widget_set_hexpand(text, TRUE);
    loadText(GTK_EDITABLE(text), s.text);
    gtk_box_append(GTK_BOX(box), text);

    GtkWidget* remove = gtk_button_new_from_icon_name("list-remove-symbolic");
    gtk_widget_set_name(remove, "snippetRemove");
    gtk_widget_add_css_class(remove, "flat");
    gtk_widget_add_css_class(remove, "circular");
    gtk_widget_set_tooltip_text(remove, tr("Remove", "移除").c_str());
    gtk_box_append(GTK_BOX(box), remove);

    // The row's widgets carry the id of their entry: the list may hold two
    // entries with the same text, and only the id tells them apart.
    for (GtkWidget* w : {abbr, text, remove})
        g_object_set_data_full(G_OBJECT(w), "snippet-id", g_strdup(s.id.c_str()), g_free);
    // One callback serves both entries. It passes the entry itself along, and editSnippet tells
    // from that which of the two fields was changed.
    auto edited = +[](GtkEditable* e, gpointer self) {
        static_cast<SettingsForm*>(self)->editSnippet(
            static_cast<const char*>(g_object_get_data(G_OBJECT(e), "snippet-id")), e);
    };
    r.abbr = GTK_EDITABLE(abbr);
    r.text = GTK_EDITABLE(text);
    // The handler ids are kept so that syncSnippets can block them while it puts stored text into
    // the entries.
    r.abbrHandler = g_signal_connect(abbr, "changed", G_CALLBACK(edited), this);
    r.textHandler = g_signal_connect(text, "changed", G_CALLBACK(edited), this);
    // removeSnippet takes a std::string, so the id is copied for the length of the call. It
    // therefore survives even if the row, and the "snippet-id" text on its button, is removed
    // meanwhile.
    g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) {
                         static_cast<SettingsForm*>(self)->removeSnippet(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(b), "snippet-id")));
                     }),
                     this);

    // With an add row present, the new row takes its index: given the built-in row at 0, two
    // snippets at 1 and 2 and the add row at 3, it is inserted at 3 and the add row moves to 4.
    r.row = plainRow(box);
    gtk_widget_set_name(r.row, "snippet");
    // New rows go above the add button.
    if (addRow_)
        gtk_list_box_insert(GTK_LIST_BOX(gtk_widget_get_parent(addRow_)), r.row,
                            gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(addRow_)));
    else
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(snippetGroup_), r.row);
    return r;
}

// Copies the whole list, changes one field of the entry with this id and stores the list again. A
// syncSnippets that follows finds the same text in the entry and leaves it alone, so typing is not
// disturbed.
void SettingsForm::editSnippet(const std::string& id, GtkEditable* field) {
    auto it = rows_.find(id);
    if (it == rows_.end())
        return;
    std::vector<Snippet> list = look_.snippets();
    for (Snippet& s : list)
        if (s.id == id)
            (field == it->second.abbr ? s.abbr : s.text) = gtk_editable_get_text(field);
    look_.setSnippets(std::move(list));
}

// Touches the stored list and not the widgets: the row goes when syncSnippets finds its id missing
// from the list.
void SettingsForm::removeSnippet(const std::string& id) {
    std::vector<Snippet> list = look_.snippets();
    std::erase_if(list, [&](const Snippet& s) { return s.id == id; });
    look_.setSnippets(std::move(list));
}

void SettingsForm::addSnippet() {
    std::vector<Snippet> list = look_.snippets();
    // A new snippet starts with ";" as its abbreviation and an empty expansion. Its row is made by
    // syncSnippets, which finds an id that has none yet.
    list.push_back(Snippet::make(";", ""));
    look_.setSnippets(std::move(list));
}

void SettingsForm::sync(std::string_view key) {
    if (key == "snippets") {
        syncSnippets();
        return;
    }
    // A string_view can be looked up directly because bound_ compares with std::less<>. A key
    // without controls gives an empty range, and the loops do nothing.
    auto [from, to] = bound_.equal_range(key);
    // All handlers of the key are blocked before any control is set, not one at a time. Going from
    // "wide" to "full" turns one button on and another off, and a handler left active could write
    // to the store in between.
    for (auto it = from; it != to; ++it)
        if (it->second.object)
            g_signal_handler_block(it->second.object, it->second.handler);
    for (auto it = from; it != to; ++it)
        it->second.sync();
    for (auto it = from; it != to; ++it)
        if (it->second.object)
            g_signal_handler_unblock(it->second.object, it->second.handler);
}

void SettingsForm::syncSnippets() {
    // Rows are updated in place, never rebuilt: the entry being typed in
    // keeps its focus and its cursor.
    const auto& list = look_.snippets();
    // The ids are collected first, since erasing from rows_ inside the loop over it would
    // invalidate the iterator.
    std::vector<std::string> gone;
    for (const auto& [id, _] : rows_)
        if (std::none_of(list.begin(), list.end(), [&](const Snippet& s) { return s.id == id; }))
            gone.push_back(id);
    // Worked out before rows_ is changed. Comparing sizes alone would miss a swap: with rows 1 and
    // 2 and a list of 2 and 3 both sizes are 2, but `gone` holds 1.
    const bool changedRows = !gone.empty() || list.size() != rows_.size();
    for (const auto& id : gone) {
        // The widget leaves the group before the map entry is erased, because the entry holds the
        // pointer to it.
        adw_preferences_group_remove(ADW_PREFERENCES_GROUP(snippetGroup_), rows_[id].row);
        rows_.erase(id);
    }
    for (const Snippet& s : list) {
        auto it = rows_.find(s.id);
        if (it == rows_.end()) {
            addSnippetRow(s);
            continue;
        }
        SnippetRow& r = it->second;
        // Equal text is skipped, since setting it again would move the cursor. Otherwise the
        // entry's own handler is blocked, or loadText would set off editSnippet and store the list
        // again.
        auto set = [](GtkEditable* e, gulong h, const std::string& v) {
            if (v == gtk_editable_get_text(e))
                return;
            g_signal_handler_block(e, h);
            loadText(e, v);
            g_signal_handler_unblock(e, h);
        };
        set(r.abbr, r.abbrHandler, s.abbr);
        set(r.text, r.textHandler, s.text);
    }
    // Runs last, when all rows are in place, so a callback that measures the form sees its final
    // content. An edit of the text alone does not trigger it.
    if (changedRows && onRowsChanged)
        onRowsChanged();
}

void SettingsForm::setMaxHeight(int pixels) {
    maxHeight_ = pixels;
    applyHeight();
}

void SettingsForm::applyHeight() {
    // The page scrolls inside itself. It asks for its content's height, but
    // never for more than it was given: a taller window would hide its last
    // groups below the screen's edge, out of reach.
    for (GtkWidget* c = gtk_widget_get_first_child(page_); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SCROLLED_WINDOW(c)) {
            // Without this a scrolled window does not pass on its content's natural height, and
            // the page would not grow with its rows. The line after it sets the upper limit, where
            // -1 means none.
            gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(c), TRUE);
            gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(c), maxHeight_);
        }
}
