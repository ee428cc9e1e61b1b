// The launch checks, the move into the applications folder, and handing
// over to a script that starts another copy once this one has exited (after
// a move, or to install an update).
#include "app/shell.h"

#include "platform/dirs.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "update/bundle.h"
#include "update/desktop_entry.h"
#include "update/move.h"
#include "update/placement.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <adwaita.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Preference key written when the user declines the install offer with the box ticked, and read
// before the offer is made again.
constexpr char kSuppressKey[] = "suppressMoveToApps";

// A path as the user knows it: the home folder shown as "~".
std::string shownPath(const fs::path& path) {
    const std::string home = platform::dirs::home();
    const std::string p = path.string();
    // The added slash keeps a sibling such as /home/anna from matching. An empty home has to be
    // ruled out first, since the prefix would then be a bare "/" and /opt/x would turn into
    // ~/opt/x.
    if (!home.empty() && home != "/" && p.starts_with(home + "/"))
        return "~" + p.substr(home.size());
    return p;
}

// A path as text to show, with whatever bytes are not UTF-8 replaced.
std::string displayPath(const fs::path& path) {
    platform::GCharPtr name(g_filename_display_name(shownPath(path).c_str()));
    return name ? name.get() : std::string();
}

// Turns a failed move into the alert's body text. The caller handles moved before it gets here;
// that case is listed so the switch names it, and it shares the replaceFailed text after the
// switch.
std::string moveFailureText(update::MoveResult result, const fs::path& target) {
    const std::string folder = shownPath(target.parent_path());
    const std::string there = shownPath(target);
    switch (result) {
    case update::MoveResult::notWritable:
        return platform::tr("Couldn't write to " + folder + ". Please copy the noravi folder to " + there +
                                " yourself.",
                            "没有权限写入 " + folder + "，请手动将 noravi 文件夹复制到 " + there + "。");
    case update::MoveResult::copyFailed:
        return platform::tr("Could not copy noravi to " + there + ". Please copy the noravi folder there yourself.",
                            "无法复制 noravi 到 " + there + "，请手动将 noravi 文件夹复制到该处。");
    case update::MoveResult::notOurs:
        return platform::tr(there + " holds something other than a copy of noravi, and noravi replaces nothing but "
                                    "its own folder. Move it away, or set NORAVI_INSTALL_DIR to a new folder for "
                                    "noravi.",
                            there + " 中有不属于 noravi 的内容，noravi 只会替换它自己的文件夹。请将其移走，"
                                    "或将 NORAVI_INSTALL_DIR 设为供 noravi 使用的新文件夹。");
    case update::MoveResult::replaceFailed:
    case update::MoveResult::moved:
        break;
    }
    return platform::tr("Could not replace the existing copy in " + there +
                            ". Please copy the noravi folder there yourself.",
                        "无法替换 " + there + " 中的现有副本，请手动将 noravi 文件夹复制到该处。");
}

}  // namespace

// Reads the note left in the environment about an update and removes it, so a second call yields
// none. An unset variable or any other text also counts as none.
Shell::UpdateNote Shell::takeUpdateNote() {
    const char* value = std::getenv(update::kUpdateNoteVariable);
    // Copied before the variable is unset, because the pointer from getenv need not stay valid
    // after that.
    const std::string note = value ? value : "";
    // Not for the programs this copy starts.
    g_unsetenv(update::kUpdateNoteVariable);
    if (note == "installed")
        return UpdateNote::installed;
    if (note == "failed")
        return UpdateNote::failed;
    return UpdateNote::none;
}

// Runs the launch steps in order: report on the last update, offer the move, then schedule the
// automatic update check. The check hangs on the callback, so it waits until the offer is answered
// or found unnecessary.
void Shell::offerMoveOrScheduleUpdateCheck() {
    if (updateNote_ == UpdateNote::failed)
        showAlert(platform::tr("Couldn't install the update automatically.", "无法自动安装更新。"),
                  platform::tr("The new version could not be put in place, so noravi started the version you had.",
                               "新版本未能替换现有版本，noravi 已重新启动原来的版本。"));
    if (updateNote_ == UpdateNote::installed) {
        // An entry and icon the move wrote for this copy follow what the
        // update put in place; nothing is written where there were none.
        if (auto bundle = update::Bundle::running())
            platform::dispatch::global(platform::dispatch::QoS::Utility, [root = bundle->root] {
                update::refreshDesktopIntegration(root, platform::dirs::dataHome());
            });
    }
    // Cleared so that a later call does not report the same update twice.
    updateNote_ = UpdateNote::none;
    auto then = [this](bool relaunching) {
        // The 1.4 s start counts from the answer, not from launch. A copy that is about to hand
        // over to another one schedules no check.
        if (!relaunching)
            launchCheckT_ = clock_.schedule(1.4, [this] { runAutomaticUpdateCheck(); });
    };
    // A hook, when set, replaces the built-in offer and takes over the duty of calling the
    // callback.
    if (offerMove)
        offerMove(std::move(then));
    else
        offerMoveToApplications(std::move(then));
}

void Shell::runAutomaticUpdateCheck() {
    if (automaticUpdateCheck)
        automaticUpdateCheck();
}

// Gives the window an alert should sit on, or null for an alert that stands alone: when there is
// no current document window, its host is missing or hidden, or something is already tracked as
// busy.
GtkWindow* Shell::alertParent() const {
    DocWin* d = currentDocWin();
    HostWindow* host = d ? d->host() : nullptr;
    if (!host || !gtk_widget_get_visible(GTK_WIDGET(host->window())) || busy::any())
        return nullptr;
    return host->window();
}

// Returns at once; the answer arrives later through the signal. The handler ignores which response
// came, so closing the alert counts as answered just like pressing OK.
void Shell::showAlert(const std::string& heading, const std::string& body, std::function<void()> answered) {
    GtkWidget* alert = adw_message_dialog_new(alertParent(), heading.c_str(), body.c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(alert), "ok", platform::tr("OK", "好").c_str());
    if (answered) {
        using Answered = std::function<void()>;
        // The callback moves to the heap because it must outlive this call. The closure's destroy
        // notify frees it when the handler goes away, whether or not a response ever came.
        g_signal_connect_data(
            alert, "response",
            G_CALLBACK(+[](AdwMessageDialog*, const char*, gpointer data) { (*static_cast<Answered*>(data))(); }),
            new Answered(std::move(answered)), +[](gpointer data, GClosure*) { delete static_cast<Answered*>(data); },
            GConnectFlags(0));
    }
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_present(GTK_WINDOW(alert));
    // Tracked only after alertParent() has been asked, so the alert does not count as busy when
    // its own parent is chosen.
    busy::track(G_OBJECT(alert));
}

// Asks whether to install and reports through the callback: true when a move succeeded and a
// relaunch is due, false when no offer was needed, the user declined, or the move failed.
void Shell::offerMoveToApplications(std::function<void(bool relaunching)> then) {
    const auto placement = update::placementOf(update::Bundle::running());
    const auto suppressed = ud().get(kSuppressKey);
    // A stored value of any type other than boolean counts as not suppressed, and testing the type
    // first keeps get<bool>() from throwing on it.
    if (!update::shouldOfferMove(placement, suppressed && suppressed->is_boolean() && suppressed->get<bool>(),
                                 movePromptShown_)) {
        then(false);
        return;
    }
    // Set only once the question is really being put, so this Shell asks at most once.
    movePromptShown_ = true;

    const std::string there = shownPath(update::applicationsBundle());
    GtkWidget* alert = adw_message_dialog_new(
        alertParent(), platform::tr("Install noravi on this computer?", "将 noravi 安装到本机？").c_str(),
        platform::tr("noravi is running from a removable or read-only place. Installed in your home folder (" + there +
                         "), it appears among your applications and in-app updates work automatically.",
                     "noravi 正从可移动或只读的位置运行。安装到主文件夹（" + there +
                         "）后，它会出现在应用程序中，并可直接使用应用内一键更新。")
            .c_str());
    AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(alert);
    adw_message_dialog_add_response(dialog, "later", platform::tr("Not Now", "暂不").c_str());
    adw_message_dialog_add_response(dialog, "install", platform::tr("Install", "安装").c_str());
    adw_message_dialog_set_response_appearance(dialog, "install", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "install");
    // Escape or closing the dialog gives "later" and so takes the declining path, where a ticked
    // box is still honoured.
    adw_message_dialog_set_close_response(dialog, "later");
    GtkWidget* never = gtk_check_button_new_with_label(platform::tr("Do not ask again", "不再提示").c_str());
    gtk_widget_set_halign(never, GTK_ALIGN_CENTER);
    adw_message_dialog_set_extra_child(dialog, never);

    // State for the response handler, freed with its closure. The check button belongs to the
    // dialog, so the pointer is good only while the dialog exists.
    struct Offer {
        Shell* shell;
        GtkCheckButton* never;
        std::function<void(bool)> then;
    };
    auto* offer = new Offer{this, GTK_CHECK_BUTTON(never), std::move(then)};
    g_signal_connect_data(
        alert, "response",
        G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            auto* o = static_cast<Offer*>(data);
            if (g_strcmp0(response, "install") == 0) {
                // The box counts only when the user declines.
                o->then(o->shell->moveToApplications());
                return;
            }
            if (gtk_check_button_get_active(o->never))
                o->shell->ud().set(kSuppressKey, true);
            o->then(false);
        }),
        offer, +[](gpointer data, GClosure*) { delete static_cast<Offer*>(data); }, GConnectFlags(0));
    // Return answers the question: the focus starts on "Install", not on the
    // check box, which Return would tick.
    g_signal_connect_after(alert, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                               if (GtkWidget* install = gtk_window_get_default_widget(GTK_WINDOW(w)))
                                   gtk_widget_grab_focus(install);
                           }),
                           nullptr);
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_present(GTK_WINDOW(alert));
    busy::track(G_OBJECT(alert));
}

// Copies the running bundle into place and arranges the relaunch. True means the copy is
// installed, not that it has started: the hand-over finishes later. On false an alert has already
// been shown.
bool Shell::moveToApplications() {
    const auto bundle = update::Bundle::running();
    const fs::path target = update::applicationsBundle();
    // Without a running bundle there is nothing to copy, which is reported as a failed copy.
    const auto result = bundle ? update::moveToApplications(bundle->root, target, ::getpid())
                               : update::MoveResult::copyFailed;
    if (result != update::MoveResult::moved) {
        showAlert(platform::tr("Couldn't install noravi.", "无法安装 noravi。"), moveFailureText(result, target));
        return false;
    }
    // Holds its own copy of the target, since it may run from an alert's answer long after this
    // method has returned.
    auto relaunch = [this, target] {
        relaunchFromApplications(target, [target] { return update::launchAfterExit(target); });
    };
    if (update::integrateWithDesktop(target, platform::dirs::dataHome()) != update::Integration::notText) {
        relaunch();
        return true;
    }
    // Once the offer it answers has gone, so that it comes over the window.
    platform::dispatch::main([this, there = displayPath(target), relaunch = std::move(relaunch)]() mutable {
        showAlert(
            platform::tr("noravi is not among your applications.", "noravi 未出现在应用程序中。"),
            platform::tr("noravi is installed in " + there +
                             ", but that folder's name is not valid UTF-8 text, and the desktop can only start "
                             "programs whose path it can read as text. Start noravi from " + there +
                             "/bin/noravi, or set NORAVI_INSTALL_DIR to a folder with a name in UTF-8 and install it "
                             "again.",
                         "noravi 已安装到 " + there + "，但该文件夹名称不是有效的 UTF-8 文本，桌面只能启动路径可读为文本的程序。请从 " +
                             there + "/bin/noravi 启动 noravi，或将 NORAVI_INSTALL_DIR 设为名称为 UTF-8 的文件夹后重新安装。"),
            std::move(relaunch));
    });
    return true;
}

// The start function runs only after the pages have flushed; the alert covers the case where this
// copy stays open.
void Shell::relaunchFromApplications(const std::filesystem::path& target, std::function<bool()> start) {
    handOverAndQuit(std::move(start), [this, target] {
        showAlert(platform::tr("Couldn't start the installed copy.", "无法启动已安装的副本。"),
                  platform::tr("noravi is installed in " + shownPath(target) +
                                   " but could not be started from there, so this copy keeps running. Next time, "
                                   "start noravi from your applications.",
                               "noravi 已安装到 " + shownPath(target) +
                                   "，但无法从该处启动，因此当前副本继续运行。下次请从应用程序中启动 noravi。"));
    });
}

// Flushes every page, starts the successor, then quits, in that order. It returns before the flush
// has ended, and exactly one outcome follows: the quit is requested or failed() runs.
void Shell::handOverAndQuit(std::function<bool()> start, std::function<void()> failed) {
    flushAll([this, start = std::move(start), failed = std::move(failed)](const Refusals& refused) {
        // A page whose text could not be saved anywhere keeps this copy
        // running: handing over would end it with that text.
        if (holdsUnsavedText(refused) || !start()) {
            failed();
            return;
        }
        // The pages have just flushed: the quit does not ask them again. It
        // cannot be held up then, and the saves still queued are written
        // after the main loop, before the process ends.
        skipTerminateFlush = true;
        requestQuit();
    });
}

// Hands the job to the installing script and quits. The job is captured by value because both
// callbacks run after the caller's reference may have ended.
void Shell::installUpdate(const update::InstallJob& job, std::function<void()> failed) {
    handOverAndQuit([job] { return update::launchInstall(job); },
                    [job, failed = std::move(failed)] {
                        // The error_code overloads report a failure instead of throwing, so a
                        // leftover folder cannot keep failed() from running.
                        std::error_code ec;
                        fs::remove_all(job.staged, ec);
                        fs::remove_all(job.workDir, ec);
                        failed();
                    });
}
