#include "window/popup_menu.h"

#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "window/doc_win.h"
#include "window/host_window.h"
#include "window/symbols.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace {

// Names the popover so the page's own menus can be told from others.
constexpr char kMenuName[] = "oq-pop";
constexpr char kActionPrefix[] = "pop";

// One "menu" request from building to its one answer.
struct MenuRequest {
    std::weak_ptr<DocWin> win;
    std::shared_ptr<MenuPick> pick;
    std::vector<MenuEntry> entries;
    std::int64_t id = 0;
    bool noReply = true;
    bool done = false;
    platform::GRef<GtkWidget> popover;
};

// The once-only end of a request.
void finishMenu(const std::shared_ptr<MenuRequest>& req, const std::optional<std::string>& chosen) {
    if (req->done)
        return;
    req->done = true;
    auto win = req->win.lock();
    if (!win)
        return;
    // A newer menu's pick is left alone.
    if (win->activeMenuPick == req->pick)
        win->activeMenuPick.reset();
    win->resolve(chosen ? nlohmann::json(*chosen) : nlohmann::json(nullptr), req->id, req->noReply);
}

std::string actionName(std::size_t index) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, index);
    return "item" + std::string(buf, res.ptr);
}

struct ActionData {
    std::shared_ptr<MenuPick> pick;
    std::optional<std::string> id;
};

void onItemActivated(GSimpleAction*, GVariant*, gpointer data) {
    auto* d = static_cast<ActionData*>(data);
    d->pick->pick(d->id);
}

// The model: one section per run of entries between separators, so GTK draws
// a separator line wherever the page asked for one (and never a doubled one).
platform::GRef<GMenu> buildModel(const MenuRequest& req, GSimpleActionGroup* group) {
    auto menu = platform::GRef<GMenu>::adopt(g_menu_new());
    platform::GRef<GMenu> section;
    auto closeSection = [&] {
        if (section && g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = nullptr;
    };
    for (std::size_t i = 0; i < req.entries.size(); ++i) {
        const MenuEntry& e = req.entries[i];
        if (e.sep) {
            closeSection();
            continue;
        }
        if (!section)
            section = platform::GRef<GMenu>::adopt(g_menu_new());
        std::string name = actionName(i);
        // A checked entry shows its mark through a boolean state.
        GSimpleAction* action = e.checked ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                                          g_variant_new_boolean(TRUE))
                                          : g_simple_action_new(name.c_str(), nullptr);
        g_simple_action_set_enabled(action, e.enabled);
        g_signal_connect_data(action, "activate", G_CALLBACK(onItemActivated), new ActionData{req.pick, e.id},
                              [](gpointer data, GClosure*) { delete static_cast<ActionData*>(data); },
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);

        std::string detailed = std::string(kActionPrefix) + "." + name;
        auto item = platform::GRef<GMenuItem>::adopt(g_menu_item_new(e.title.c_str(), detailed.c_str()));
        if (e.icon)
            if (auto icon = symbolIcon(*e.icon))
                g_menu_item_set_icon(item.get(), icon.get());
        g_menu_append_item(section.get(), item.get());
    }
    closeSection();
    return menu;
}

// Whether the window is on screen: its tab is the shown one and its window is
// neither hidden nor minimised.
bool windowShown(DocWin& win) {
    HostWindow* host = win.host();
    if (!host || !gtk_widget_get_mapped(GTK_WIDGET(win.web())))
        return false;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(host->window()));
    if (!surface || !GDK_IS_TOPLEVEL(surface))
        return false;
    return !(gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

void onMenuClosed(GtkPopover*, gpointer data) {
    auto req = *static_cast<std::shared_ptr<MenuRequest>*>(data);
    // The popover goes once GTK is done with the closing it is in the middle of.
    platform::dispatch::main([req] {
        GtkWidget* popover = req->popover.get();
        if (popover && gtk_widget_get_parent(popover))
            gtk_widget_unparent(popover);
        // The popover's "closed" handler holds this request: letting go of
        // the popover ends that cycle.
        req->popover = nullptr;
    });
    if (req->done)
        return;
    if (req->pick->chosen) {
        finishMenu(req, req->pick->chosen);
        return;
    }
    // GTK may close the menu before it runs the picked entry's action: give
    // the action a moment before taking the close as a dismissal.
    platform::dispatch::after(kMenuPickGrace, [req] { finishMenu(req, req->pick->chosen); });
}

void showMenu(const std::shared_ptr<MenuRequest>& req, double x, double y) {
    auto win = req->win.lock();
    if (!win || !windowShown(*win) || req->entries.empty()) {
        finishMenu(req, std::nullopt);
        return;
    }
    auto group = platform::GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto model = buildModel(*req, group.get());

    GtkWidget* web = GTK_WIDGET(win->web());
    GtkWidget* anchor = gtk_widget_get_parent(web);  // the overlay around the page
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(std::clamp(x, -1e6, 1e6)),
                                              static_cast<float>(std::clamp(y, -1e6, 1e6)));
    graphene_point_t inAnchor = at;
    if (!gtk_widget_compute_point(web, anchor, &at, &inAnchor))
        inAnchor = at;
    // A point off the page still opens the menu at the page's nearest edge.
    double px = std::clamp<double>(inAnchor.x, 0, std::max(0, gtk_widget_get_width(anchor) - 1));
    double py = std::clamp<double>(inAnchor.y, 0, std::max(0, gtk_widget_get_height(anchor) - 1));

    req->popover = platform::GRef<GtkWidget>::refSink(gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get())));
    GtkWidget* popover = req->popover.get();
    gtk_widget_set_name(popover, kMenuName);
    gtk_widget_insert_action_group(popover, kActionPrefix, G_ACTION_GROUP(group.get()));
    gtk_widget_set_parent(popover, anchor);
    // The menu hangs from the point, like a context menu, not centred on it.
    GdkRectangle rect{static_cast<int>(px), static_cast<int>(py), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    gtk_widget_set_halign(popover, GTK_ALIGN_START);
    g_signal_connect_data(popover, "closed", G_CALLBACK(onMenuClosed), new std::shared_ptr<MenuRequest>(req),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<MenuRequest>*>(data); },
                          GConnectFlags(0));
    gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace

void MenuPick::pick(const std::optional<std::string>& id) {
    chosen = id;
    if (id && onPick)
        onPick(*id);
}

std::vector<MenuEntry> menuEntries(const nlohmann::json* items) {
    std::vector<MenuEntry> entries;
    if (!items || !items->is_array())
        return entries;
    for (const auto& item : *items) {
        // One entry of another kind makes the whole list unreadable.
        if (!item.is_object())
            return {};
        MenuEntry e;
        auto boolOf = [&](const char* key) -> std::optional<bool> {
            auto it = item.find(key);
            if (it == item.end() || !it->is_boolean())
                return std::nullopt;
            return it->get<bool>();
        };
        auto stringOf = [&](const char* key) -> std::optional<std::string> {
            auto it = item.find(key);
            if (it == item.end() || !it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        e.sep = boolOf("sep").value_or(false);
        e.title = stringOf("title").value_or("");
        e.id = stringOf("id");
        e.icon = stringOf("icon");
        e.enabled = boolOf("enabled").value_or(true);
        e.checked = boolOf("checked").value_or(false);
        entries.push_back(std::move(e));
    }
    return entries;
}

void popUpMenu(DocWin& win, std::vector<MenuEntry> entries, std::int64_t id, bool noReply, double x, double y) {
    auto req = std::make_shared<MenuRequest>();
    req->win = win.weak_from_this();
    req->pick = std::make_shared<MenuPick>();
    req->entries = std::move(entries);
    req->id = id;
    req->noReply = noReply;
    win.activeMenuPick = req->pick;
    // The pick's action hands its id to the main queue, so the answer always
    // comes after the action's own handler has returned.
    std::weak_ptr<MenuRequest> weakReq = req;
    req->pick->onPick = [weakReq](const std::string& chosen) {
        platform::dispatch::main([weakReq, chosen] {
            if (auto r = weakReq.lock())
                finishMenu(r, chosen);
        });
    };
    // Shown after the request handler has returned.
    platform::dispatch::main([req, x, y] { showMenu(req, x, y); });
}
