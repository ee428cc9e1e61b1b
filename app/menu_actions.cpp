// The main menu's actions on the application: what each item and shortcut
// does, and their enabling and check marks, re-applied whenever something
// they read changes.
#include "app/shell.h"

#include "app/main_menu.h"
#include "app/menu_table.h"
#include "look/look_store.h"
#include "platform/dispatch.h"
#include "platform/file_manager.h"
#include "platform/lang.h"
#include "platform/pasteboard.h"
#include "store/clipboard.h"
#include "web/js_encode.h"
#include "window/busy.h"
#include "window/copy_out.h"
#include "window/doc_win.h"
#include "window/host_frame.h"
#include "window/host_window.h"

#include <sys/stat.h>

#include <functional>

namespace {

// What an action's signal needs to reach the Shell. The connection owns its Handler, and the
// destroy notify given to g_signal_connect_data deletes it when the connection goes.
struct Handler {
    Shell* shell;
    std::function<void(Shell&, GVariant*)> run;
};

std::string stringParameter(GVariant* parameter) {
    return parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING) ? g_variant_get_string(parameter, nullptr)
                                                                                : std::string();
}

GtkWindow* activeWindow(GtkApplication* app) {
    return app ? gtk_application_get_active_window(app) : nullptr;
}

// Runs a widget action ("text.undo", "clipboard.paste") on the focused
// widget of the active window.
void toFocusWidget(GtkApplication* app, const char* action) {
    GtkWindow* window = activeWindow(app);
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    if (focus)
        gtk_widget_activate_action(focus, action, nullptr);
}

// The application chooser's answer: the file opens in the chosen application.
void openWithChosen(GtkDialog* dialog, int response, gpointer file) {
    if (response == GTK_RESPONSE_OK) {
        platform::GRef<GAppInfo> info =
            platform::GRef<GAppInfo>::adopt(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)));
        if (info) {
            // A one-element list on the stack: the launch call just reads it, and the GFile in it
            // stays owned by the signal connection made in shareOpenWith().
            GList files{};
            files.data = file;
            g_app_info_launch(info.get(), &files, nullptr, nullptr);
        }
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace

void Shell::buildMainMenu() {
    // The titles are made once, in the language of the moment; later builds
    // refill the recent lists only.
    if (!menu_)
        menu_ = std::make_unique<MainMenu>(platform::uiLanguage() == "zh");
    menu_->setRecentFolders(recentFolders());
    std::vector<std::string> files = recentFiles();
    // Only the documents that are still there.
    std::erase_if(files, [](const std::string& f) {
        struct stat st {};
        return ::stat(f.c_str(), &st) != 0;
    });
    menu_->setRecentFiles(files);
}

// ---- Installing ---------------------------------------------------------------

void Shell::installMenuActions() {
    if (!gtkApp_)
        return;
    buildMainMenu();
    setMainMenuModel(menu_->model());

    auto add = [this](const std::string& name, const GVariantType* param, GVariant* state,
                      std::function<void(Shell&, GVariant*)> run) {
        // A null state makes a plain action. With a state the item can show a mark, but activating
        // does not change it: GLib's default toggling applies just when no handler is connected,
        // so the mark waits for refreshMenu().
        GSimpleAction* action = state ? g_simple_action_new_stateful(name.c_str(), param, state)
                                      : g_simple_action_new(name.c_str(), param);
        g_signal_connect_data(
            action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                auto* h = static_cast<Handler*>(data);
                h->run(*h->shell, parameter);
            }),
            new Handler{this, std::move(run)}, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
            GConnectFlags(0));
        // The map takes its own reference; the one from creation moves into actions_, where
        // refreshMenu() looks actions up by name.
        g_action_map_add_action(G_ACTION_MAP(gtkApp_), G_ACTION(action));
        actions_[name] = platform::GRef<GSimpleAction>::adopt(action);
    };
    auto plain = [&](const char* name, std::function<void(Shell&)> run) {
        add(name, nullptr, nullptr, [run = std::move(run)](Shell& s, GVariant*) { run(s); });
    };
    // The last argument, when given, is the starting choice. As state and target are both strings,
    // GTK marks the item whose target equals the state.
    auto withString = [&](const char* name, std::function<void(Shell&, const std::string&)> run,
                          GVariant* state = nullptr) {
        add(name, G_VARIANT_TYPE_STRING, state,
            [run = std::move(run)](Shell& s, GVariant* p) { run(s, stringParameter(p)); });
    };

    // Page commands: the generic one, the two that also come from our other
    // windows, undo/redo/select all, and one with a check mark per flag the
    // page reports.
    withString("m", [](Shell& s, const std::string& c) { s.menuCommand(c); });
    // The same handler under further names, because an action is enabled as a whole, not per
    // target: refreshMenu() can thus grey out one group and leave another usable.
    withString("m-any", [](Shell& s, const std::string& c) { s.menuCommand(c); });
    withString("edit", [](Shell& s, const std::string& c) { s.menuCommand(c); });
    // Each toggle is an action of its own, "ui-" plus the command, since one boolean state holds
    // one mark. The name is captured by copy because the handler outlives the loop.
    for (const auto& cmd : pageToggles())
        add("ui-" + cmd, nullptr, g_variant_new_boolean(FALSE), [cmd](Shell& s, GVariant*) { s.menuCommand(cmd); });

    plain("pastePlain", [](Shell& s) { s.pastePlain(); });
    plain("cut", [](Shell& s) { s.clipboardCommand("cut"); });
    plain("copy", [](Shell& s) { s.clipboardCommand("copy"); });
    plain("paste", [](Shell& s) { s.clipboardCommand("paste"); });
    plain("toggleOnlyMine", [](Shell& s) { s.toggleOnlyMine(); });
    LookStore& look = LookStore::shared();
    withString("setTheme", [](Shell&, const std::string& v) { LookStore::shared().setTheme(v); },
               g_variant_new_string(look.theme().c_str()));
    withString("setWidth", [](Shell&, const std::string& v) { LookStore::shared().setWidth(v); },
               g_variant_new_string(look.width().c_str()));
    plain("cycleTheme", [](Shell&) { LookStore::shared().cycleTheme(); });
    plain("cycleWidth", [](Shell&) { LookStore::shared().cycleWidth(); });
    plain("exportPDF", [](Shell& s) { s.exportDocument("pdf"); });
    plain("exportWord", [](Shell& s) { s.exportDocument("docx"); });
    plain("exportHTML", [](Shell& s) { s.exportDocument("html"); });
    plain("exportImage", [](Shell& s) { s.exportDocument("png"); });
    // The callback is looked up when the item is chosen, so it may be set or replaced after
    // installing. menuFacts() reports whether it is there.
    plain("showSettings", [](Shell& s) {
        if (s.showSettings)
            s.showSettings();
    });
    plain("checkForUpdates", [](Shell& s) {
        if (s.checkForUpdates)
            s.checkForUpdates();
    });
    plain("about", [](Shell& s) { s.showAbout(); });
    plain("quit", [](Shell& s) { s.requestQuit(); });

    plain("newTab", [](Shell& s) { s.newTab(); });
    plain("newWindow", [](Shell& s) { s.newWindow(); });
    plain("reopenClosed", [](Shell& s) { s.reopenClosed(); });
    plain("cycleWindows", [](Shell& s) { s.cycleWindows(); });
    plain("chooseFolder", [](Shell& s) { s.chooseFolder(); });
    plain("openFilePanel", [](Shell& s) { s.openFilePanel(); });
    withString("openRecent", [](Shell& s, const std::string& path) { s.openRecent(path); });
    withString("openRecentFile", [](Shell& s, const std::string& path) { s.openRecentFile(path); });
    plain("clearRecentFiles", [](Shell& s) { s.clearRecentFiles(); });
    plain("shareOpenWith", [](Shell& s) { s.shareOpenWith(); });
    plain("shareReveal", [](Shell& s) { s.shareReveal(); });
    plain("shareCopyPath", [](Shell& s) { s.shareCopyPath(); });

    plain("close", [](Shell& s) { s.closeWindow(); });
    plain("minimize", [](Shell& s) { s.minimizeWindow(); });
    plain("zoom", [](Shell& s) { s.zoomWindow(); });
    plain("previousTab", [](Shell& s) { s.selectTab(-1); });
    plain("nextTab", [](Shell& s) { s.selectTab(1); });
    plain("moveTabToNewWindow", [](Shell& s) { s.moveTabToNewWindow(); });
    plain("mergeAllWindows", [](Shell& s) { s.mergeAllWindows(); });
    // The desktop's usual key for what the window's full-screen button does
    // elsewhere.
    plain("fullscreen", [](Shell& s) {
        if (DocWin* d = s.currentDocWin())
            d->setFullScreen(!d->isFullScreen());
    });

    MainMenu::bindAccels(gtkApp_);
    const char* f11[] = {"F11", nullptr};
    gtk_application_set_accels_for_action(gtkApp_, "app.fullscreen", f11);

    // A window of ours coming to the front (a document or another one) and a
    // modal window coming or going change what the menu offers.
    g_signal_connect_swapped(gtkApp_, "notify::active-window", G_CALLBACK(+[](Shell* s) { s->menuStateChanged(); }),
                             this);
    busyListener_ = busy::subscribe([this] {
        menuStateChanged();
        // The last modal window went: once GTK is done with it (and a print
        // has given the page its input back), the keyboard is in the text.
        if (!busy::any())
            platform::dispatch::main([this] { keyboardToText(); });
    });
    // Done at once rather than queued: menuStateChanged() ignores calls while actions_ is empty,
    // so whatever changed before this point is picked up here.
    refreshMenu();
}

// ---- Enabling and check marks ------------------------------------------------

bool Shell::isBusy() const {
    if (busy::any())
        return true;
    // A modal window nobody registered still holds the program.
    GtkWindow* active = activeWindow(gtkApp_);
    // A modal window that is one of the program's host windows does not count here; a null from
    // HostWindow::of() marks the others.
    return active && gtk_window_get_modal(active) && !HostWindow::of(GTK_WIDGET(active));
}

// Tells whether the keyboard is in a window whose document is not this shell's. Having no active
// window is not foreign; a window without a host is, and so is a host with no selected document or
// one this shell does not own. Commands use the answer to choose between the focused widget and
// the current document.
bool Shell::keyWindowIsForeign() const {
    GtkWindow* active = activeWindow(gtkApp_);
    if (!active)
        return false;
    HostWindow* host = HostWindow::of(GTK_WIDGET(active));
    if (!host)
        return true;
    DocWin* sel = DocWin::selectedIn(*host);
    return !sel || !owns(sel);
}

// Collects in one snapshot what menuStates() decides from, so the rules there need no access to
// windows. A fact added here takes effect once menuStates() reads it, and whatever changes it has
// to lead to menuStateChanged().
MenuFacts Shell::menuFacts() const {
    MenuFacts f;
    f.busy = isBusy();
    f.foreign = keyWindowIsForeign();
    // Focus is looked up just in these two cases, where edit commands go to the focused widget;
    // otherwise foreignFocus keeps its default.
    if (f.busy || f.foreign) {
        GtkWindow* active = activeWindow(gtkApp_);
        f.foreignFocus = active && gtk_window_get_focus(active);
    }
    if (DocWin* d = currentDocWin()) {
        f.hasDoc = true;
        f.docHasPath = d->path.has_value();
        f.ui = d->ui;
        f.tabsInWindow = d->host() ? d->host()->tabCount() : 1;
    }
    f.closedFiles = !closed_.empty();
    f.theme = LookStore::shared().theme();
    f.width = LookStore::shared().width();
    f.exportSheetOpen = exportSheetOpen && exportSheetOpen();
    f.canExport = bool(presentExport);
    f.exportKinds = exportKinds;
    f.canShowSettings = bool(showSettings);
    f.canCheckUpdates = bool(checkForUpdates);
    f.docHosts = int(hosts().size());
    return f;
}

void Shell::refreshMenu() {
    // Cleared first, so a change arriving while states are applied can queue another refresh.
    menuRefreshQueued_ = false;
    for (const auto& [name, state] : menuStates(menuFacts())) {
        auto it = actions_.find(name);
        if (it == actions_.end())
            continue;
        GSimpleAction* action = it->second.get();
        g_simple_action_set_enabled(action, state.enabled);
        // Setting the state from here does not activate the action, so no command runs. The type
        // must match the one the action was created with: boolean for check, string for choice.
        if (state.check)
            g_simple_action_set_state(action, g_variant_new_boolean(*state.check));
        if (state.choice)
            g_simple_action_set_state(action, g_variant_new_string(state.choice->c_str()));
    }
}

void Shell::menuStateChanged() {
    // Several changes before the queued call runs share one refresh: the first sets the flag, the
    // rest return. Before installMenuActions() there are no actions and nothing to do.
    if (menuRefreshQueued_ || actions_.empty())
        return;
    menuRefreshQueued_ = true;
    platform::dispatch::main([this] { refreshMenu(); });
}

// ---- Page commands -------------------------------------------------------------

void Shell::menuCommand(const std::string& command) {
    DocWin* d = currentDocWin();
    // The route comes from the command and three facts. The code after the switch uses d
    // unchecked, so a Page or PageFront route must imply that a document exists, which is what the
    // last argument tells.
    switch (routeMenuCommand(command, keyWindowIsForeign(), isBusy(), d != nullptr)) {
    case MenuRoute::FocusWidget:
        toFocusWidget(gtkApp_, focusWidgetAction(command));
        return;
    case MenuRoute::Drop:
        return;
    case MenuRoute::NewWindow:
        newWindow();
        return;
    case MenuRoute::PageFront:
    case MenuRoute::Page:
        break;
    }
    // Holds the document until the end, in case raising its window or the call lets go of the
    // other references.
    auto keep = d->shared_from_this();
    if (routeMenuCommand(command, false, false, true) == MenuRoute::PageFront)
        bringToFront(*d);
    // Menu choices are user actions: they go to the page whether or not it
    // has reported ready, and act on every key typed before them.
    d->call("void " + d->afterKeys("oq.menu(" + jsString(command) + ")"));
}

void Shell::clipboardCommand(const std::string& which) {
    // While another window has the keyboard, the command becomes the focused widget's own action:
    // "cut" turns into "clipboard.cut".
    if (isBusy() || keyWindowIsForeign()) {
        toFocusWidget(gtkApp_, ("clipboard." + which).c_str());
        return;
    }
    DocWin* d = currentDocWin();
    if (!d)
        return;
    if (which == "paste")
        webkit_web_view_execute_editing_command(d->web(), WEBKIT_EDITING_COMMAND_PASTE);
    else
        WebViewCopy::copyOut(*d, which == "cut");
}

void Shell::pastePlain() {
    if (isBusy() || keyWindowIsForeign()) {
        // A text field's paste is plain already.
        toFocusWidget(gtkApp_, "clipboard.paste");
        return;
    }
    // The text goes in after the keys typed before the request.
    DocWin* front = currentDocWin();
    // The clipboard answers later. A weak pointer lets the document go away meanwhile, and the
    // count of keys handed over is taken now, so that keys typed during the wait do not pass for
    // earlier ones.
    std::weak_ptr<DocWin> asked = front ? front->weak_from_this() : std::weak_ptr<DocWin>();
    const std::uint64_t pressed = front ? front->keysHanded() : 0;
    platform::pasteboard().read({platform::kPlainTextType}, [this, asked, pressed](
                                                                 std::vector<std::optional<std::string>> got) {
        if (got.empty() || !got[0])
            return;
        // The window in front may have changed while the clipboard answered.
        FS::clipInfo([this, asked, pressed, text = *got[0]](bool own, nlohmann::json ext) {
            DocWin* d = currentDocWin();
            if (!d)
                return;
            // If the same document is still in front, the count from the request is used: with 12
            // keys handed over then and 15 by now, 12 is passed. Another document has a count of
            // its own, so its present one is taken. A document that is gone locks to null and
            // cannot equal d. The leading void discards the script's result.
            d->call("void " + DocWin::afterKeys(d == asked.lock().get() ? pressed : d->keysHanded(),
                                                 "oq.pastePlain(" + jsString(text) + ", " + (own ? "true" : "false") +
                                                     ", " + jsonText(ext) + ")"));
        });
    });
}

void Shell::toggleOnlyMine() {
    if (DocWin* d = currentDocWin())
        d->call("void " + d->afterKeys("oq.guard.toggleDoor()"));
}

void Shell::exportDocument(const std::string& kind) {
    DocWin* d = currentDocWin();
    // An export needs a document with a file and a presenter; without them, or while busy, the
    // request does nothing.
    if (isBusy() || !d || !d->path || !presentExport)
        return;
    presentExport(kind, *d);
}

// ---- About and sharing ---------------------------------------------------------

void Shell::showAbout() {
    GtkWidget* about = adw_about_window_new();
    adw_about_window_set_application_name(ADW_ABOUT_WINDOW(about), "noravi");
    adw_about_window_set_version(ADW_ABOUT_WINDOW(about), NORAVI_VERSION);
    adw_about_window_set_application_icon(ADW_ABOUT_WINDOW(about), "text-x-generic");
    if (GtkWindow* parent = activeWindow(gtkApp_))
        gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_present(GTK_WINDOW(about));
}

void Shell::shareOpenWith() {
    DocWin* d = currentDocWin();
    if (isBusy() || !d || !d->path)
        return;
    platform::GRef<GFile> file = platform::GRef<GFile>::adopt(g_file_new_for_path(d->path->c_str()));
    GtkWindow* parent = d->host() ? d->host()->window() : nullptr;
    GtkWidget* chooser = gtk_app_chooser_dialog_new(parent, GTK_DIALOG_MODAL, file.get());
    // The chooser was lent the file; the reference itself now goes to the signal connection, whose
    // destroy notify drops it. That keeps the file alive for openWithChosen() however long the
    // dialog stays open.
    g_signal_connect_data(chooser, "response", G_CALLBACK(openWithChosen), file.release(),
                          [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(chooser));
    busy::track(G_OBJECT(chooser));
}

void Shell::shareReveal() {
    DocWin* d = currentDocWin();
    if (!isBusy() && d && d->path)
        platform::fileManager::showItem(*d->path);
}

void Shell::shareCopyPath() {
    DocWin* d = currentDocWin();
    if (isBusy() || !d || !d->path)
        return;
    // A path is not the writer's words: no own-copy mark.
    FS::bumpCopyGeneration();
    platform::pasteboard().declare({{platform::kPlainTextType, *d->path}});
}

// ---- Windows and tabs ------------------------------------------------------------

void Shell::closeWindow() {
    if (keyWindowIsForeign()) {
        // activeWindow() cannot be null here: keyWindowIsForeign() answers false when there is
        // none.
        gtk_window_close(activeWindow(gtkApp_));
        return;
    }
    DocWin* d = currentDocWin();
    if (!d)
        return;
    // Closing may drop the other references, and d has to outlive its own member call.
    auto keep = d->shared_from_this();
    d->closeRequested();
}

void Shell::minimizeWindow() {
    GtkWindow* active = activeWindow(gtkApp_);
    if (HostWindow* host = active ? HostWindow::of(GTK_WIDGET(active)) : nullptr)
        host->minimize();
    else if (active)
        gtk_window_minimize(active);
}

void Shell::zoomWindow() {
    if (GtkWindow* active = activeWindow(gtkApp_)) {
        if (gtk_window_is_maximized(active))
            gtk_window_unmaximize(active);
        else
            gtk_window_maximize(active);
    }
}

void Shell::selectTab(int delta) {
    DocWin* d = currentDocWin();
    HostWindow* host = d ? d->host() : nullptr;
    if (!host || host->tabCount() < 2)
        return;
    AdwTabView* view = host->tabView();
    const int n = host->tabCount();
    const int at = adw_tab_view_get_page_position(view, adw_tab_view_get_selected_page(view));
    // Wraps round at both ends. The extra n is there because % keeps the sign in C++: from tab 0
    // of 3, a step of -1 gives -1, then 2; from tab 2, a step of 1 gives 0.
    adw_tab_view_set_selected_page(view, adw_tab_view_get_nth_page(view, ((at + delta) % n + n) % n));
}

void Shell::moveTabToNewWindow() {
    DocWin* d = currentDocWin();
    HostWindow* from = d ? d->host() : nullptr;
    // A window's single tab stays put: moving it would just swap one window for another.
    if (!from || from->tabCount() < 2 || !d->tabPage())
        return;
    auto keep = d->shared_from_this();
    const Rect frame = hostFrame(from->window());
    HostWindow& to = newHost();
    adw_tab_view_transfer_page(from->tabView(), d->tabPage(), to.tabView(), 0);
    Rect f = frame;
    // The new window keeps the old one's size but sits 28 further right and down, so both stay
    // visible: 100, 80 becomes 128, 108. The frame is applied before present().
    f.x += 28;
    f.y += 28;
    applyHostFrame(to.window(), f);
    to.present();
    followUp();
}

void Shell::mergeAllWindows() {
    DocWin* d = currentDocWin();
    HostWindow* into = d ? d->host() : nullptr;
    if (!into)
        return;
    auto keep = d->shared_from_this();
    // The insert position is read anew for each tab, which keeps the order: with two tabs in the
    // current window, the next host's two go in at 2 and 3. A tab without a page is passed over.
    for (HostWindow* host : hosts()) {
        if (host == into)
            continue;
        // Each window empties into the current one, its tabs in order; the
        // emptied window closes itself.
        for (DocWin* tab : DocWin::tabsOf(*host))
            if (tab->tabPage())
                adw_tab_view_transfer_page(host->tabView(), tab->tabPage(), into->tabView(),
                                           into->tabCount());
    }
    // The transfers may have changed the selection, so the tab that was current before is selected
    // once more.
    adw_tab_view_set_selected_page(into->tabView(), d->tabPage());
    followUp();
}

