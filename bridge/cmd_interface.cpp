// The page commands of the interface around the page: its stored
// preferences and menu flags, presentation and focus, the drag strip's
// click-through places, spelling, look-up, the context-menu hints and
// links.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/look_up.h"
#include "platform/spell.h"
#include "web/url_opener.h"
#include "web/web_link.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <memory>

using nlohmann::json;

void cmdPref(DocWin& win, const PageRequest& r) {
    platform::Defaults& ud = win.app.ud();
    auto stored = ud.get("prefs");
    json prefs = stored && stored->is_object() ? *stored : json::object();
    if (auto key = r.stringKey("k")) {
        // A null value has nothing to store: it removes the key, like no value.
        const json* v = r.member("v");
        if (v && !v->is_null())
            prefs[*key] = *v;
        else
            prefs.erase(*key);
    }
    ud.set("prefs", std::move(prefs));
}

void cmdState(DocWin& win, const PageRequest& r) {
    for (const auto& [key, value] : r.body.items())
        if (key != "cmd")
            win.ui[key] = jsonBool(value).value_or(false);
    // The menu's check marks follow these flags.
    win.app.menuStateChanged();
}

namespace {

void collectWindowControls(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    // The main menu's button fades with the window's own.
    if (GTK_IS_WINDOW_CONTROLS(widget) || GTK_IS_MENU_BUTTON(widget)) {
        out.push_back(widget);
        return;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        collectWindowControls(c, out);
}

void setOpacity(double value, gpointer widget) {
    gtk_widget_set_opacity(GTK_WIDGET(widget), value);
}

// Fades the window's buttons in or out over 0.18 s.
void fadeWindowButtons(DocWin& win, bool visible) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(win.web()));
    if (!root)
        return;
    std::vector<GtkWidget*> controls;
    collectWindowControls(GTK_WIDGET(root), controls);
    for (GtkWidget* c : controls) {
        AdwAnimationTarget* target = adw_callback_animation_target_new(setOpacity, c, nullptr);
        AdwAnimation* fade = adw_timed_animation_new(c, gtk_widget_get_opacity(c), visible ? 1.0 : 0.0, 180, target);
        // The animation lets itself go once it has run.
        g_signal_connect(fade, "done", G_CALLBACK(g_object_unref), nullptr);
        adw_animation_play(fade);
    }
}

}  // namespace

void cmdPresent(DocWin& win, const PageRequest& r) {
    bool on = r.boolKey("on").value_or(false);
    bool lights = r.boolKey("lights").value_or(false);
    fadeWindowButtons(win, !on || lights);
    // Leaving presentation hands the keyboard back to the page at once, not
    // after the fade.
    if (!on)
        gtk_widget_grab_focus(GTK_WIDGET(win.web()));
}

void cmdFocus(DocWin& win, const PageRequest& r) {
    // Only leaving focus mode needs anything: typing goes back to the page.
    if (r.boolKey("on").value_or(false))
        return;
    gtk_widget_grab_focus(GTK_WIDGET(win.web()));
}

namespace {

// The rectangles of [[x, y, w, h], ...]; any element that is not a number
// makes the whole list count as absent, and entries of another length drop.
std::vector<Rect> hotRects(const json* rects) {
    std::vector<Rect> out;
    if (!rects || !rects->is_array())
        return out;
    for (const auto& entry : *rects) {
        if (!entry.is_array())
            return {};
        for (const auto& n : entry)
            if (!n.is_number())
                return {};
    }
    for (const auto& entry : *rects)
        if (entry.size() == 4)
            out.push_back(Rect{entry[0].get<double>(), entry[1].get<double>(), entry[2].get<double>(),
                               entry[3].get<double>()});
    return out;
}

}  // namespace

void cmdHot(DocWin& win, const PageRequest& r) {
    win.hot = hotRects(r.member("rects"));
}

void cmdSpell(DocWin& win, const PageRequest& r) {
    auto miss = platform::spell::firstMisspelling(r.stringKey("word").value_or(""), 5);
    if (!miss) {
        win.resolve(json{{"miss", false}}, r.id, r.noReply);
        return;
    }
    win.resolve(json{{"miss", true}, {"guesses", miss->guesses}}, r.id, r.noReply);
}

void cmdLearnSpelling(DocWin& win, const PageRequest& r) {
    std::string word = r.stringKey("word").value_or("");
    bool learned = platform::spell::learn(word);
    win.resolve(json{{"learned", learned}, {"word", word}}, r.id, r.noReply);
}

void cmdLookUp(DocWin& win, const PageRequest& r) {
    std::string text = r.stringKey("text").value_or("");
    bool shown = !text.empty() && platform::showDefinition(GTK_WIDGET(win.web()), text, r.numberKey("x").value_or(0),
                                                           r.numberKey("y").value_or(0));
    win.resolve(json{{"shown", shown}, {"text", text}}, r.id, r.noReply);
}

void cmdCtxSel(DocWin& win, const PageRequest& r) {
    win.app.ctxSel = r.stringKey("text").value_or("");
    win.app.ctxSelTime = AppDelegate::Clock::now();
}

void cmdCtx(DocWin& win, const PageRequest& r) {
    win.app.ctxKind = r.stringKey("kind").value_or("");
    win.app.ctxTime = AppDelegate::Clock::now();
}

void cmdOpenURL(DocWin&, const PageRequest& r) {
    auto url = r.stringKey("url");
    if (!url)
        return;
    if (auto checked = checkedWebURL(*url))
        urlOpener().open(*checked);
}
