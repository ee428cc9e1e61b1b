#include "app/application.h"

#include "app/launch_defaults.h"
#include "app/opts.h"
#include "app/settings_window.h"
#include "app/shell.h"
#include "app/update_ui.h"
#include "export/export_jobs.h"
#include "export/exporter.h"
#include "look/look_store.h"
#include "platform/defaults.h"
#include "platform/dirs.h"
#include "platform/dispatch.h"
#include "platform/drawing.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "platform/timeline.h"
#include "update/bundle.h"
#include "update/desktop_entry.h"
#include "update/install.h"
#include "update/move.h"
#include "update/release.h"
#include "update/updater.h"
#include "update/version.h"
#include "web/asset_bundle.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <adwaita.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kAppId[] = "page.noravi.Noravi";
// How a second launch hands its "--open" file to the running program: the
// open request's hint carries the path as given, and the running program
// takes a relative one below its own writing folder, as at its launch.
constexpr std::string_view kOpenHint = "noravi-open:";
// How long quitting waits for saves and history writes still queued.
constexpr double kDrainSeconds = 5.0;
// How long quitting waits for a running export (a long PDF takes a while)
// before calling it off.
constexpr double kExportSeconds = 120.0;

struct Program {
    Shell* shell = nullptr;
    std::shared_ptr<Exporter> exporter;
    GtkApplication* app = nullptr;
    SettingsWindow* settings = nullptr;
    std::unique_ptr<UpdateUi> updateUi;
    std::shared_ptr<update::Updater> updater;
    bool held = false;
    guint leaveCheck = 0;  // the pending look at whether the user left
    guint logoutHold = 0;  // the session's end held off while pages flush
    // What a launch that finds the program running hands over.
    std::vector<std::string> files;
    std::optional<std::string> open;
};

std::string currentDir() {
    platform::GCharPtr cwd(g_get_current_dir());
    return cwd ? cwd.get() : std::string();
}

// The updater of the running instance: the menu's check, the launch's check
// once a day has passed, and an accepted update handed to the shell, which
// flushes the pages, starts the install script and quits.
void startUpdater(Program& p) {
    update::Updater::Setup setup;
    setup.endpoint = update::feedURL();
    setup.caFile = update::feedCAFileForTesting();
    setup.currentVersion = NORAVI_VERSION;
    setup.builtInKey = update::builtInReleaseKey();
    setup.currentBuild = update::buildNumber();
    setup.running = update::Bundle::running();
    setup.workRoot = g_get_tmp_dir();
    setup.pid = static_cast<int>(::getpid());
    // A program folder that an update or a move cut short between its two
    // renames left missing, the one the move installs into or the one the
    // desktop starts, gets its copy back; then what an interrupted update or
    // move of an earlier run left beside this copy goes, with the downloads
    // it abandoned.
    platform::dispatch::global(platform::dispatch::QoS::Utility,
                               [root = setup.running ? setup.running->root : std::filesystem::path(),
                                work = setup.workRoot, installed = update::applicationsBundle(),
                                dataHome = std::filesystem::path(platform::dirs::dataHome())] {
                                   update::restoreProgramFolder(installed);
                                   if (auto started = update::desktopEntryRoot(dataHome))
                                       update::restoreProgramFolder(*started);
                                   update::removeLeftovers(root, work);
                               });
    Shell* shell = p.shell;
    p.updateUi = std::make_unique<UpdateUi>(p.app, [shell] { return shell->isBusy(); });
    p.updater = std::make_shared<update::Updater>(std::move(setup), shell->ud(), shell->clock(), *p.updateUi);
    p.updater->installer = [shell](const update::InstallJob& job, std::function<void()> failed) {
        shell->installUpdate(job, std::move(failed));
    };
    std::weak_ptr<update::Updater> weak = p.updater;
    shell->checkForUpdates = [weak] {
        if (auto u = weak.lock())
            u->check(true);
    };
    shell->automaticUpdateCheck = [weak] {
        if (auto u = weak.lock())
            u->checkIfDue();
    };
}

void onStartup(GApplication*, gpointer data) {
    platform::timeline::mark(platform::timeline::Phase::GtkStartup);
    platform::drawing::steadyCaret();
    auto* p = static_cast<Program*>(data);
    // Closing the last window never quits: only the quit request does.
    g_application_hold(G_APPLICATION(p->app));
    p->held = true;
    p->shell->didFinishLaunching();
    // Made when first asked for (nothing of it is needed before the first
    // page is on screen); like the delegate, it then lives as long as the
    // process.
    p->shell->showSettings = [p] {
        if (!p->settings) {
            Shell* shell = p->shell;
            p->settings = new SettingsWindow(LookStore::shared(), p->app,
                                             [shell](GtkWindow* host) { shell->chooseFolderFromSettings(host); });
        }
        DocWin* current = p->shell->currentDocWin();
        p->settings->show(current && current->host() ? current->host()->window() : nullptr);
    };
    startUpdater(*p);
    // The menu, its actions and shortcuts (also exported to other processes
    // as the application's actions), before the first window is made.
    p->shell->installMenuActions();
}

void onActivate(GApplication*, gpointer data) {
    auto* p = static_cast<Program*>(data);
    // The first activation comes before the deferred start, which makes the
    // windows; a later one is the program launched again.
    if (p->shell->didStart())
        p->shell->reopenRequested();
}

void onOpen(GApplication*, GFile** files, gint n, const gchar* hint, gpointer data) {
    auto* p = static_cast<Program*>(data);
    std::vector<std::string> paths;
    for (gint i = 0; i < n; ++i) {
        platform::GCharPtr path(g_file_get_path(files[i]));
        if (path)
            paths.emplace_back(path.get());
    }
    if (std::string_view h = hint ? hint : ""; h.substr(0, kOpenHint.size()) == kOpenHint) {
        const std::string open(h.substr(kOpenHint.size()));
        if (!open.empty())
            paths.push_back(absoluteAgainst(open, p->shell->home().path));
    }
    p->shell->handOver(paths);
}

// A launch with "--open" that finds the program running hands the file over
// with the others; any other launch goes on as GApplication does by itself.
gint onLocalOptions(GApplication* app, GVariantDict*, gpointer data) {
    auto* p = static_cast<Program*>(data);
    if (!p->open)
        return -1;
    platform::GErrorPtr error;
    if (!g_application_register(app, nullptr, error.out())) {
        std::fprintf(stderr, "noravi: %s\n", error ? error->message : "cannot register");
        return 1;
    }
    if (!g_application_get_is_remote(app))
        return -1;
    std::vector<platform::GRef<GFile>> owned;
    std::vector<GFile*> files;
    for (const auto& f : p->files) {
        owned.push_back(platform::adoptGRef(g_file_new_for_path(f.c_str())));
        files.push_back(owned.back().get());
    }
    const std::string hint = std::string(kOpenHint) + *p->open;
    g_application_open(app, files.data(), static_cast<gint>(files.size()), hint.c_str());
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
}

// The user has left the program when none of its windows is active: the
// pages save what they hold then, and nothing waits for them.
gboolean flushIfLeft(gpointer data) {
    auto* p = static_cast<Program*>(data);
    p->leaveCheck = 0;
    for (GList* l = gtk_application_get_windows(p->app); l; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data)))
            return G_SOURCE_REMOVE;
    p->shell->flushPagesQuietly();
    return G_SOURCE_REMOVE;
}

void onActiveChanged(GtkWindow* window, GParamSpec*, gpointer data) {
    auto* p = static_cast<Program*>(data);
    if (gtk_window_is_active(window) || p->leaveCheck)
        return;
    // Focus moving from one of our windows to another passes through a
    // moment with neither active: look once the events already queued have
    // been handled.
    p->leaveCheck = g_idle_add_full(G_PRIORITY_LOW, flushIfLeft, p, nullptr);
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer data) {
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), data);
}

gboolean onQuitSignal(gpointer data) {
    auto* prog = static_cast<Program*>(data);
    // Keys the display server has already sent go to their pages first, so
    // that the flush knows of every key typed before the signal: the quit
    // is asked once the loop is idle. A key held down keeps the loop from
    // ever going idle, so it is asked at the latest after a moment; never
    // twice, since a second request insists on quitting.
    auto fired = std::make_shared<bool>(false);
    auto ask = [prog, fired] {
        if (!std::exchange(*fired, true))
            prog->shell->requestQuit();
    };
    platform::dispatch::after(0.25, ask);
    using Ask = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer a) {
            (*static_cast<Ask*>(a))();
            return G_SOURCE_REMOVE;
        },
        new Ask(std::move(ask)), [](gpointer a) { delete static_cast<Ask*>(a); });
    return G_SOURCE_CONTINUE;
}

void onQueryEnd(GtkApplication* app, gpointer data) {
    auto* p = static_cast<Program*>(data);
    // The session ends: hold it off while the pages flush. One hold at a
    // time; it is let go when a page keeps the quit from going ahead, so a
    // refused quit does not block the writer's logout for good.
    if (!p->logoutHold)
        p->logoutHold = gtk_application_inhibit(app, nullptr, GTK_APPLICATION_INHIBIT_LOGOUT,
                                                platform::tr("Saving documents", "正在保存文稿").c_str());
    p->shell->requestQuit();
}

}  // namespace

int runNoravi(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    Opts::Split split = Opts::split(args);
    // Asking for help, a mistyped option or one without its value starts
    // nothing: no window, no
    // settings written, so the first run is still to come.
    if (split.unknown) {
        std::fprintf(stderr, "noravi: unknown option %s\n\n%s", split.unknown->c_str(), usageText().c_str());
        return 2;
    }
    if (split.missingValue) {
        std::fprintf(stderr, "noravi: option %s needs a value\n\n%s", split.missingValue->c_str(),
                     usageText().c_str());
        return 2;
    }
    if (split.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    // First, while this is the only thread: both change the environment
    // (the note an update left, and what GTK reads for drawing).
    const Shell::UpdateNote updateNote = Shell::takeUpdateNote();
    platform::drawing::chooseRenderer();
    const std::string cwd = currentDir();
    split.opts.makeFolderAbsolute(cwd);

    platform::Defaults& ud = platform::defaults();
    ud.registerDefaults({{"WebAutomaticQuoteSubstitutionEnabled", false}});

    // The delegate lives as long as the process: windows and pages may still
    // refer to it while the process ends.
    auto* prog = new Program;
    prog->shell = new Shell(ud, split.opts, platform::systemClock());
    prog->app = GTK_APPLICATION(adw_application_new(kAppId, G_APPLICATION_HANDLES_OPEN));
    prog->shell->setApplication(prog->app);
    prog->shell->setUpdateNote(updateNote);
    prog->exporter = std::make_shared<Exporter>(*prog->shell);
    prog->shell->presentExport = [prog](const std::string& kind, DocWin& win) { prog->exporter->present(kind, win); };
    prog->shell->exportSheetOpen = [prog] { return prog->exporter->sheet() != nullptr; };
    prog->shell->exportKinds = Exporter::kinds();
    ExportJobs::onEnded([prog] { prog->shell->keyboardToText(); });
    prog->shell->finishExports = [](std::function<void()> then) {
        Exporter::finishRunning(kExportSeconds, std::move(then));
    };
    g_object_set(prog->app, "register-session", TRUE, nullptr);

    g_signal_connect(prog->app, "startup", G_CALLBACK(+[](GApplication* a, gpointer d) {
                         // Only the running instance copies older settings and
                         // writes the defaults.
                         migratedDefaults(platform::defaults(), [](std::string_view name) {
                             return platform::openDefaultsSuite(name);
                         });
                         onStartup(a, d);
                     }),
                     prog);
    g_signal_connect(prog->app, "activate", G_CALLBACK(onActivate), prog);
    g_signal_connect(prog->app, "open", G_CALLBACK(onOpen), prog);
    g_signal_connect(prog->app, "handle-local-options", G_CALLBACK(onLocalOptions), prog);
    g_signal_connect(prog->app, "query-end", G_CALLBACK(onQueryEnd), prog);
    g_signal_connect(prog->app, "window-added", G_CALLBACK(onWindowAdded), prog);
    // A closed terminal (SIGHUP) quits like any other request: the pages
    // save first.
    g_unix_signal_add(SIGTERM, onQuitSignal, prog);
    g_unix_signal_add(SIGINT, onQuitSignal, prog);
    g_unix_signal_add(SIGHUP, onQuitSignal, prog);
    prog->shell->onQuitRefused = [prog] {
        if (prog->logoutHold)
            gtk_application_uninhibit(prog->app, std::exchange(prog->logoutHold, 0u));
    };
    prog->shell->onTerminate = [prog] {
        if (prog->held) {
            prog->held = false;
            g_application_release(G_APPLICATION(prog->app));
        }
        g_application_quit(G_APPLICATION(prog->app));
    };

    // The application sees the files only; relative ones are taken against
    // the working directory here, so none can pass for an option.
    std::vector<std::string> runArgs = {args.empty() ? std::string("noravi") : args[0]};
    for (const auto& f : split.files)
        prog->files.push_back(absoluteAgainst(f, cwd));
    runArgs.insert(runArgs.end(), prog->files.begin(), prog->files.end());
    // A relative "--open" named with "--folder" lies below that folder; else
    // the program that takes it decides (its own writing folder).
    if (const auto& o = split.opts.open; o && !o->empty())
        prog->open = split.opts.folder ? absoluteAgainst(*o, *split.opts.folder) : *o;
    std::vector<char*> runArgv;
    for (auto& a : runArgs)
        runArgv.push_back(a.data());
    runArgv.push_back(nullptr);
    // The packed page is unpacked on a worker while GTK starts and the
    // application registers; the first window takes it from there.
    platform::dispatch::global(platform::dispatch::QoS::UserInitiated, [] { AssetBundle::hasAnyEntry(); });
    const int status = g_application_run(G_APPLICATION(prog->app), static_cast<int>(runArgs.size()), runArgv.data());

    // Saves still queued finish before the process ends, and no worker thread
    // outlives main().
    platform::dispatch::shutdown(kDrainSeconds);
    // A download or verification still under way goes with the program.
    if (prog->updater)
        prog->updater->abandon();
    ud.flush();
    return status;
}
