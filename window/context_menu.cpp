/*
 * Rebuilds WebKit's context menu as a fixed sequence of groups and routes the program's own items
 * back to the window. For a view with a live window, onContextMenu describes WebKit's items as
 * plain Offered values, plan sorts them into entries without touching WebKit, and materialise
 * turns those entries back into menu items. An entry for an offered item carries only its index,
 * so the descriptions and the held WebKit items must stay in the same order. The actions behind
 * the program's items hold the window weakly, so choosing one after the window is gone does
 * nothing.
 */
#include "window/context_menu.h"

#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "window/copy_out.h"
#include "window/doc_win.h"

#include <webkit/webkit.h>

#include <chrono>
#include <memory>

namespace ContextMenu {
namespace {

// Matches anywhere and with case, so "Copy" is found inside "CopyLinkToClipboard" as well as in
// the plain "Copy".
bool contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

Entry command(std::string title, std::string cmd, std::string symbol = {}) {
    Entry e;
    e.type = Entry::Type::Command;
    e.title = std::move(title);
    e.command = std::move(cmd);
    e.symbol = std::move(symbol);
    return e;
}

Entry separator() {
    return Entry{};
}

Entry tableSubmenu() {
    using platform::tr;
    Entry e;
    e.type = Entry::Type::Submenu;
    e.title = tr("Table", "表格");
    e.symbol = "tablecells";
    e.submenu = {
        command(tr("Insert Row Above", "在上方插入行"), "table:rowAbove"),
        command(tr("Insert Row Below", "在下方插入行"), "table:rowBelow"),
        command(tr("Insert Column Left", "在左侧插入列"), "table:colLeft"),
        command(tr("Insert Column Right", "在右侧插入列"), "table:colRight"),
        separator(),
        command(tr("Delete Row", "删除行"), "table:rowDelete"),
        command(tr("Delete Column", "删除列"), "table:colDelete"),
        separator(),
        command(tr("Align Left", "左对齐"), "table:align:left"),
        command(tr("Align Center", "居中对齐"), "table:align:center"),
        command(tr("Align Right", "右对齐"), "table:align:right"),
    };
    return e;
}

// Copy and Cut get a title in the interface language because new items will stand in for them; a
// plain offered item is shown as WebKit's own, so its title here is never displayed. The index i
// must be below offered.size().
Entry keep(const std::vector<Offered>& offered, size_t i) {
    Entry e;
    switch (offered[i].clip) {
    case Offered::Clip::Copy: e.type = Entry::Type::Copy; e.title = platform::tr("Copy", "拷贝"); break;
    case Offered::Clip::Cut: e.type = Entry::Type::Cut; e.title = platform::tr("Cut", "剪切"); break;
    case Offered::Clip::None: e.type = Entry::Type::Offered; e.title = offered[i].title; break;
    }
    e.offered = i;
    return e;
}

}  // namespace

// The limit is strict: for a click reported at 10.0 s the answer is true at 11.4 s and false at
// exactly 11.5 s.
bool tableHintFresh(const std::string& kind, AppDelegate::Clock::time_point at,
                    AppDelegate::Clock::time_point now) {
    return kind == "table" && now - at < std::chrono::milliseconds(1500);
}

// For Cut, Copy and Paste with offerTable set, the result is Table, separator, Add Thought,
// separator, the three editing items, separator, then the four formats: 12 entries. Without the
// table it is 10.
Plan plan(const std::vector<Offered>& offered, bool offerTable) {
    using platform::tr;
    std::vector<Entry> spelling, editing, lookUp;
    // The first test that fits decides, so an item lands in one group at most, in WebKit's order.
    // "CopyLinkToClipboard|Copy Link Address" joins the editing items through "Copy",
    // "PasteAsPlainText|Paste As Plain Text" is turned away by "Plain Text", and "Delete|Delete"
    // or "IgnoreSpelling|Ignore Spelling" fits no test and is dropped.
    for (size_t i = 0; i < offered.size(); ++i) {
        const std::string key = offered[i].key();
        if (contains(key, "SpellingGuess") || contains(key, "NoGuess") || contains(key, "LearnSpelling"))
            spelling.push_back(keep(offered, i));
        else if ((contains(key, "Cut") || contains(key, "Copy") || contains(key, "Paste")) &&
                 !contains(key, "Markdown") && !contains(key, "Plain Text"))
            editing.push_back(keep(offered, i));
        else if (contains(key, "LookUp") || offered[i].title.rfind("Look Up", 0) == 0)
            lookUp.push_back(keep(offered, i));
    }

    std::vector<std::vector<Entry>> groups;
    if (!spelling.empty())
        groups.push_back(std::move(spelling));
    Plan p;
    // The flag tells the caller that the hint has been used; plan itself changes no state of the
    // application.
    if (offerTable) {
        groups.push_back({tableSubmenu()});
        p.tableOffered = true;
    }
    groups.push_back({command(tr("Add Thought", "添加想法"), "addThought", "bubble.left")});
    if (!editing.empty())
        groups.push_back(std::move(editing));
    groups.push_back({
        command(tr("Bold", "加粗"), "bold", "bold"),
        command(tr("Italic", "斜体"), "italic", "italic"),
        command(tr("Highlight", "高亮"), "highlight", "highlighter"),
        command(tr("Link", "链接"), "link", "link"),
    });
    if (!lookUp.empty())
        groups.push_back(std::move(lookUp));

    // A separator goes in front of every group but the first. Empty groups were never added, so
    // the menu cannot begin or end with a separator or show two in a row.
    for (auto& g : groups) {
        if (!p.entries.empty())
            p.entries.push_back(separator());
        for (auto& e : g)
            p.entries.push_back(std::move(e));
    }
    return p;
}

namespace {

// What kind of item WebKit offered. Stock items carry no readable title, so
// the titles here are the English ones WebKit gives them; they matter only
// where the grouping reads titles.
Offered describe(WebKitContextMenuItem* item) {
    Offered o;
    switch (webkit_context_menu_item_get_stock_action(item)) {
    // A guess needs no title: the identifier alone groups it, and WebKit's own item with the
    // suggested word is what the menu shows.
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: o.identifier = "SpellingGuess"; break;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: o = {"NoGuessesFound", "No Guesses Found"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: o = {"IgnoreSpelling", "Ignore Spelling"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: o = {"LearnSpelling", "Learn Spelling"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: o = {"IgnoreGrammar", "Ignore Grammar"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: o = {"Cut", "Cut", Offered::Clip::Cut}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: o = {"Copy", "Copy", Offered::Clip::Copy}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: o = {"Paste", "Paste"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: o = {"PasteAsPlainText", "Paste As Plain Text"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: o = {"Delete", "Delete"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: o = {"SelectAll", "Select All"}; break;
    // Clip stays None for links and media, so WebKit's item is kept and does the copying; only the
    // plain Copy and Cut above are handed to the page.
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: o = {"CopyLinkToClipboard", "Copy Link Address"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: o = {"CopyImageToClipboard", "Copy Image"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        o = {"CopyImageUrlToClipboard", "Copy Image Address"};
        break;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
        o = {"CopyVideoLinkToClipboard", "Copy Video Link Address"};
        break;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
        o = {"CopyAudioLinkToClipboard", "Copy Audio Link Address"};
        break;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: o = {"InspectElement", "Inspect Element"}; break;
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
        // A custom item may have no action. Its key is then just "|", which fits no group, so the
        // item is left out.
        if (GAction* a = webkit_context_menu_item_get_gaction(item))
            o.identifier = g_action_get_name(a);
        break;
    default:
        // Navigation, media, fonts, input methods, emoji: none of them stays.
        o.identifier = "Other";
        break;
    }
    return o;
}

using WeakWin = std::weak_ptr<DocWin>;

// GLib calls this when the signal's closure is destroyed, which makes the closure the one owner of
// the weak pointer allocated in action().
void freeWeak(gpointer data, GClosure*) {
    delete static_cast<WeakWin*>(data);
}

// The parameter is the command text that materialise attached to the chosen item, such as
// "table:rowAbove". One action serves every command entry, and this text is what tells them apart.
void onCommand(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto dw = static_cast<WeakWin*>(data)->lock();
    if (!dw || !parameter)
        return;
    dw->app.menuCommand(g_variant_get_string(parameter, nullptr));
}

void onCopy(GSimpleAction*, GVariant*, gpointer data) {
    if (auto dw = static_cast<WeakWin*>(data)->lock())
        copyFromMenu(*dw, false);
}

void onCut(GSimpleAction*, GVariant*, gpointer data) {
    if (auto dw = static_cast<WeakWin*>(data)->lock())
        copyFromMenu(*dw, true);
}

// Each action gets its own heap copy of a weak pointer to the window, so an action that outlives
// the window neither keeps it alive nor reaches a dead one. The new action's reference is adopted,
// not added to.
platform::GRef<GSimpleAction> action(const char* name, const GVariantType* parameter, GCallback fn, DocWin& win) {
    auto a = platform::adoptGRef(g_simple_action_new(name, parameter));
    g_signal_connect_data(a.get(), "activate", fn, new WeakWin(win.weak_from_this()), freeWeak, GConnectFlags(0));
    return a;
}

struct Actions {
    platform::GRef<GSimpleAction> command, copy, cut;
};

// Builds the WebKit item for one entry and calls itself for a submenu's entries. An Offered entry
// returns the existing item, still owned by kept, while the other cases create a new one for the
// menu it is appended to.
WebKitContextMenuItem* materialise(const Entry& e, const std::vector<platform::GRef<WebKitContextMenuItem>>& kept,
                                   const Actions& actions) {
    switch (e.type) {
    case Entry::Type::Offered:
        return kept[e.offered].get();
    case Entry::Type::Copy:
        return webkit_context_menu_item_new_from_gaction(G_ACTION(actions.copy.get()), e.title.c_str(), nullptr);
    case Entry::Type::Cut:
        return webkit_context_menu_item_new_from_gaction(G_ACTION(actions.cut.get()), e.title.c_str(), nullptr);
    case Entry::Type::Command:
        return webkit_context_menu_item_new_from_gaction(G_ACTION(actions.command.get()), e.title.c_str(),
                                                         g_variant_new_string(e.command.c_str()));
    case Entry::Type::Submenu: {
        WebKitContextMenu* sub = webkit_context_menu_new();
        for (const auto& s : e.submenu)
            webkit_context_menu_append(sub, materialise(s, kept, actions));
        return webkit_context_menu_item_new_with_submenu(e.title.c_str(), sub);
    }
    case Entry::Type::Separator:
        break;
    }
    return webkit_context_menu_item_new_separator();
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    DocWin* dw = DocWin::forWebView(view);
    // Without its window the menu stays as WebKit made it.
    if (!dw)
        return FALSE;
    std::vector<Offered> offered;
    std::vector<platform::GRef<WebKitContextMenuItem>> kept;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item))
            continue;
        // Both lists grow together, after separators have been skipped, so the same index names
        // the description and its item. Skipping in only one of them would make the plan bring
        // back the wrong items.
        offered.push_back(describe(item));
        // The extra reference keeps the item alive when remove_all below makes the menu let go of
        // it.
        kept.push_back(platform::GRef<WebKitContextMenuItem>::ref(item));
    }

    AppDelegate& app = dw->app;
    Plan p = plan(offered, tableHintFresh(app.ctxKind, app.ctxTime, AppDelegate::Clock::now()));
    // One Table submenu per click the page reported.
    if (p.tableOffered)
        app.ctxKind.clear();

    Actions actions{action("noravi-menu", G_VARIANT_TYPE_STRING, G_CALLBACK(onCommand), *dw),
                    action("noravi-copy", nullptr, G_CALLBACK(onCopy), *dw), action("noravi-cut", nullptr, G_CALLBACK(onCut), *dw)};
    // The menu is emptied only once the plan is complete and the items are held; the same menu
    // object is then refilled, because it is the one WebKit is about to show.
    webkit_context_menu_remove_all(menu);
    for (const auto& e : p.entries)
        webkit_context_menu_append(menu, materialise(e, kept, actions));
    // FALSE lets WebKit go on and show the menu as refilled; TRUE would suppress it.
    return FALSE;
}

}  // namespace

void copyFromMenu(DocWin& win, bool cut) {
    // Through the page, so the copy carries the writer's own-copy mark and its
    // pictures; WebKit's own copy is the fallback when the page cannot say.
    WebViewCopy::copyOut(win, cut);
}

void attach(DocWin& win) {
    // No window is passed as data: the handler looks it up from the view at each click, and finds
    // none once the window is gone.
    g_signal_connect(win.web(), "context-menu", G_CALLBACK(onContextMenu), nullptr);
}

}  // namespace ContextMenu
