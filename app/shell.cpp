// The delegate's launch: look store, appearance, the deferred start with the
// welcome document, the session and the default window.
#include "app/shell.h"

#include "app/change_monitor.h"
#include "app/main_menu.h"
#include "app/session.h"
#include "app/welcome.h"
#include "bridge/page_commands.h"
#include "export/print_folder.h"
#include "look/look_store.h"
#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/support.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/frame.h"
#include "window/host_frame.h"
#include "window/host_window.h"

namespace {

AdwColorScheme colorSchemeFor(const std::string& theme) {
    if (theme == "dark")
        return ADW_COLOR_SCHEME_FORCE_DARK;
    if (theme == "light")
        return ADW_COLOR_SCHEME_FORCE_LIGHT;
    return ADW_COLOR_SCHEME_DEFAULT;
}

}  // namespace

Shell::Shell(platform::Defaults& ud, Opts opts, platform::Clock& clock)
    : AppDelegate(ud), opts_(std::move(opts)), clock_(clock), monitor_(std::make_unique<ChangeMonitor>(*this)) {}

Shell::~Shell() {
    if (busyListener_)
        busy::unsubscribe(busyListener_);
    if (lookListener_)
        LookStore::shared().unlisten(lookListener_);
    if (persistT_)
        persistT_->cancel();
    if (tick_)
        tick_->cancel();
    if (launchCheckT_)
        launchCheckT_->cancel();
    if (followUpT_)
        followUpT_->cancel();
}

const Home::State& Shell::home() {
    if (!home_) {
        if (opts_.folder)
            home_ = Home::State{*opts_.folder, !FS::isDir(*opts_.folder)};
        else
            home_ = Home::resolve(ud());
    }
    return *home_;
}

void Shell::didFinishLaunching() {
    LookStore& look = LookStore::shared();
    look.load(ud(), firstRun());
    look.setWritingFolder(home().path);
    if (firstRun())
        frameLog("first run: Focus on, default window size, look " +
                 look.lookDict().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    lookListener_ = look.listen([this](std::string_view key) {
        // The menu's theme and width items show the new choice; the pages
        // and the appearance follow every look value and the snippets.
        menuStateChanged();
        if (key != "writingFolder")
            pushLook();
    });
    if (AdwStyleManager* style = adw_style_manager_get_default())
        adw_style_manager_set_color_scheme(style, colorSchemeFor(look.theme()));
    buildMainMenu();
    platform::dispatch::main([this] { start(); });
    // Once a second: outside changes to the watched files and the shown
    // folders, and the tab-bar state, reach the ready pages.
    struct Tick {
        static void arm(Shell* s) {
            s->tick_ = s->clock_.schedule(1.0, [s] {
                s->monitor_->tick();
                arm(s);
            });
        }
    };
    Tick::arm(this);
}

void Shell::start() {
    if (didStart_)
        return;
    didStart_ = true;
    const Home::State h = home();
    FS::setRoot(h.path);
    // Writes killed halfway (a crash, a power cut) leave their temporary
    // files behind; what no write has touched for a while goes.
    // A PDF export killed while it printed leaves the whole document in its
    // private folder.
    platform::dispatch::global(platform::dispatch::QoS::Utility, [root = h.path] {
        FS::removeStaleWrites(root);
        FS::removeStaleWrites(FS::supportDir());
        FS::removeStaleSnapshotWrites();
        PrintFolder::removeLeftovers(g_get_tmp_dir());
    });
    if (opts_.folder)
        FS::makeDirs(h.path);
    if (firstRun() && !opts_.open && !h.missing) {
        if (auto written = writeWelcomeDocument(h.path))
            opts_.open = *written;
    }
    rebuildAuthorizedPaths();

    bool restored = false;
    if (auto entries = Session::entries(ud().get("session")))
        restored = restoreSession(*entries);

    if (!pendingURLs_.empty()) {
        auto urls = std::move(pendingURLs_);
        pendingURLs_.clear();
        openURLs(urls);
        // Files that could not be opened leave no window: the default one
        // opens instead, so the program never runs without a window.
        if (!wins.empty())
            return;
    } else if (restored) {
        scheduleLaunchChecks();
        return;
    }

    std::optional<std::string> path;
    if (opts_.open)
        path = (*opts_.open)[0] == '/' || opts_.open->empty() ? *opts_.open : h.path + "/" + *opts_.open;
    if (path && path->empty())
        path.reset();
    authorize(h.path, Grant::Dirs);
    authorize(path, Grant::Paths);
    DocWin* current = currentDocWin();
    auto d = makeWindow(h.path, path, false, std::nullopt, std::nullopt);
    cascade(*d, current);
    followUp();
    const Rect f = defaultWindowFrame(mainScreenVisibleFrame());
    if (HostWindow* host = d->host())
        applyHostFrame(host->window(), f);
    if (!d->fsTransition && !d->isFullScreen())
        d->normalFrame = f;
    frameLog("launch: default (saved missing) " + rectText(f));
    bringToFront(*d);
    scheduleLaunchChecks();
}

void Shell::scheduleLaunchChecks() {
    if (scheduledLaunchChecks_)
        return;
    scheduledLaunchChecks_ = true;
    launchCheckT_ = clock_.schedule(0.6, [this] { offerMoveOrScheduleUpdateCheck(); });
}

void Shell::rebuildAuthorizedPaths() {
    authorize(home().path, Grant::Dirs);
    authorize(FS::root(), Grant::Dirs);
    authorize(FS::supportDir() + "/unsaved", Grant::Dirs);
    // The lists come from the defaults file and the pin files, which may be
    // old or edited by hand: each entry is granted again only while it is
    // still an absolute path to an item of its kind.
    auto absolute = [](const std::string& p) { return !p.empty() && p[0] == '/'; };
    auto grantFile = [&](const std::string& p) {
        if (absolute(p) && FS::isFile(p))
            authorize(p, Grant::Paths);
    };
    if (auto recents = ud().get("recents"); recents && recents->is_array())
        for (const auto& r : *recents)
            if (r.is_string() && absolute(r.get<std::string>()) && FS::isDir(r.get<std::string>()))
                authorize(r.get<std::string>(), Grant::Dirs);
    if (auto files = ud().get("recentFiles"); files && files->is_array())
        for (const auto& f : *files)
            if (f.is_string())
                grantFile(f.get<std::string>());
    for (const auto& pin : FS::folderPins(FS::root()))
        grantFile(pin);
    for (const auto& pin : FS::globalPins())
        grantFile(pin);
    if (opts_.open) {
        const std::string& o = *opts_.open;
        authorize(!o.empty() && o[0] != '/' ? home().path + "/" + o : o, Grant::Paths);
    }
}

void Shell::pushLook() {
    LookStore& look = LookStore::shared();
    if (AdwStyleManager* style = adw_style_manager_get_default())
        adw_style_manager_set_color_scheme(style, colorSchemeFor(look.theme()));
    const std::string lookText = look.lookDict().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string snippetsText =
        look.snippetsForPage().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string script = "oq.setLook(" + lookText + ", " + snippetsText + ")";
    // Drop what we remember of windows that are gone.
    for (auto it = lookSent_.begin(); it != lookSent_.end();) {
        bool alive = false;
        for (const auto& w : wins)
            alive = alive || w.get() == it->first;
        it = alive ? std::next(it) : lookSent_.erase(it);
    }
    forEachReadyPage([&](DocWin& w) {
        auto& sent = lookSent_[&w];
        if (sent == script)
            return;
        sent = script;
        w.push(script);
    });
}

void Shell::pageMessage(DocWin& win, const nlohmann::json& body) {
    runPageMessage(win, body);
}

void Shell::pageLoading(DocWin& win) {
    win.prepareInit();
}
