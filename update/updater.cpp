/*
 * Carries an update from the feed request to the hand-over to the installer, as a chain of
 * callbacks. check() asks the feed, handleCheckResponse() verifies the answer, presentUpdate()
 * offers it, startDownload() fetches the archive and sends prepare() to a worker, and
 * finishPrepare() passes the result to launchInstaller(). Three members keep the stages apart:
 * inFlight_ while the feed is asked, promptOpen_ while an alert is up, and run_ while an accepted
 * update is under way. Callbacks hold the updater weakly, so it may be destroyed while one is
 * pending.
 */
#include "update/updater.h"

#include "platform/clock.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/unicode.h"
#include "update/verify.h"
#include "update/version.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <filesystem>

namespace update {
namespace {

std::string trimmed(const std::string& text) {
    return FS::trimWhere(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

// Removes a folder of the updater's own (a work folder, a staged copy) off
// the main thread.
void removeLater(std::string path) {
    // The task owns its copy of the path, so the caller's job or request may be gone by the time
    // it runs. Errors are dropped: a folder that stays behind stops nothing.
    platform::dispatch::global(platform::dispatch::QoS::Utility, [path = std::move(path)] {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    });
}

}  // namespace

// fetcher_ reads setup_, not the parameter, which has been moved from by then; this relies on
// setup_ being declared before fetcher_. The object must be owned by a shared_ptr, or
// weak_from_this() yields nothing and the callbacks return without effect.
Updater::Updater(Setup setup, platform::Defaults& ud, platform::Clock& clock, UpdaterUi& ui)
    : setup_(std::move(setup)), ud_(ud), clock_(clock), ui_(ui),
      fetcher_("noravi/" + setup_.currentVersion, setup_.caFile) {}

std::string Updater::trustedKey() const {
    // A stored value that is not a string, or is empty, falls through to the built-in key. Other
    // text wins even when it is no valid key; there is no second try with the built-in one.
    if (auto stored = ud_.get(kTrustedKeyKey); stored && stored->is_string() && !stored->get<std::string>().empty())
        return stored->get<std::string>();
    return setup_.builtInKey;
}

// ---- Checking -------------------------------------------------------------------

void Updater::checkIfDue() {
    const double now = clock_.now();
    // Zero stands for never: it remains when nothing is stored or the stored value is not a
    // number.
    double last = 0;
    if (auto stored = ud_.get(kLastCheckKey); stored && stored->is_number())
        last = stored->get<double>();
    if (!isCheckDue(now, last))
        return;
    // Stored even if check() then returns at once because a run or an alert is up; the next
    // automatic check still waits its day.
    ud_.set(kLastCheckKey, now);
    check(false);
}

void Updater::check(bool userInitiated) {
    // After Cancel a run lasts until its download or verification winds up, with its window
    // already closed, hence the separate test of progressShown_.
    if (run_) {
        if (userInitiated) {
            ui_.activate();
            if (progressShown_)
                ui_.raiseProgress();
        }
        return;
    }
    // One request at a time. The answer is handled with the userInitiated of the check that sent
    // it.
    if (inFlight_)
        return;
    if (promptOpen_) {
        if (userInitiated)
            ui_.activate();
        return;
    }
    inFlight_ = true;
    std::weak_ptr<Updater> weak = weak_from_this();
    fetcher_.getText(setup_.endpoint, setup_.feedLimits,
                     [weak, userInitiated](FetchStatus status, std::string body) {
                         if (auto self = weak.lock())
                             self->handleCheckResponse(status, body, userInitiated);
                     });
}

void Updater::handleCheckResponse(FetchStatus status, const std::string& body, bool userInitiated) {
    inFlight_ = false;
    // A failed fetch and a body that cannot be decoded both end up as no release, and so take the
    // same path below.
    const auto release = status == FetchStatus::ok ? decodeRelease(body) : std::nullopt;
    // The feed carries all that its signature covers: a feed whose
    // signature is missing or fails is not the maker's, and nothing of it
    // is shown.
    if (!release || !signatureHolds(*release)) {
        if (userInitiated)
            showCheckFailed();
        return;
    }
    if (isNewerRelease(release->version, release->build, setup_.currentVersion, setup_.currentBuild))
        presentUpdate(*release, userInitiated);
    else if (userInitiated)
        showUpToDate();
}

void Updater::showAlert(const UpdaterUi::Alert& alert, std::function<void(int)> done) {
    // An alert refused here is dropped, not queued, and its done is never called.
    if (promptOpen_)
        return;
    promptOpen_ = true;
    ui_.activate();
    std::weak_ptr<Updater> weak = weak_from_this();
    ui_.alert(alert, [weak, done = std::move(done)](int button) {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before done runs, because done may show an alert itself: accepting an update
        // calls startDownload(), and if that cannot make its folder, failInstall() must get its
        // alert through.
        self->promptOpen_ = false;
        if (done)
            done(button);
    });
}

void Updater::showUpToDate() {
    const std::string& v = setup_.currentVersion;
    showAlert({false, platform::tr("noravi " + v + " is up to date.", "当前已是最新版本 noravi " + v + "。"),
               platform::tr("No newer version is available right now.", "目前没有可用的更新。"),
               {platform::tr("OK", "好")}},
              nullptr);
}

void Updater::showCheckFailed() {
    showAlert({true, platform::tr("Couldn't check for updates right now.", "暂时无法检查更新，请稍后再试。"),
               platform::tr("Please check your internet connection and try again.", "请检查网络连接后再试。"),
               {platform::tr("OK", "好")}},
              nullptr);
}

// ---- Offering --------------------------------------------------------------------

bool Updater::signatureHolds(const Release& release) const {
    // A build without a key can only point to the release page. A key that
    // is set but no key confirms nothing.
    const std::string key = trustedKey();
    // With no key an unsigned feed passes, but installPlan() then finds no key either, so the
    // offer can only open the release page.
    return key.empty() || isSignedBy(release, key);
}

std::optional<InstallPlan> Updater::installPlan(const Release& release) const {
    // Without a signature, or a key to check it against, nothing is
    // installed; nor without a build number, which every program folder's
    // manifest names and the new one's must match.
    if (!release.releaseSig || !release.build || !keyIdOf(trustedKey()))
        return std::nullopt;
    // The qualifier is needed: inside the class the bare name finds this member, not the free
    // function.
    return update::installPlan(release, placementOf(setup_.running, setup_.writable));
}

void Updater::presentUpdate(const Release& release, bool userInitiated) {
    const auto pageUrl = httpsOnly(release.url);
    const auto plan = installPlan(release);
    // With neither an installable archive nor a page to open, the first button would have nothing
    // to do, so no offer is made, even to a user who asked.
    if (!plan && !pageUrl)
        return;
    if (promptOpen_ || run_)
        return;
    // An automatic offer does not interrupt another dialog. It is dropped, and comes up again with
    // a later check.
    if (!userInitiated && ui_.modalUp())
        return;
    const std::string notes = trimmed(
        cleanNotes(platform::uiLanguage() == "zh" ? release.notesZh.value_or("") : release.notesEn.value_or("")));
    const std::string versionLine = platform::tr("You are currently on version " + setup_.currentVersion + ".",
                                                 "当前版本为 " + setup_.currentVersion + "。");
    UpdaterUi::Alert alert{false,
                           platform::tr("noravi " + release.version + " is available",
                                        "noravi " + release.version + " 已发布"),
                           notes.empty() ? versionLine : notes + "\n\n" + versionLine,
                           {plan ? platform::tr("Update & Relaunch", "立即更新并重启")
                                 : platform::tr("Download Update", "前往下载"),
                            platform::tr("Later", "稍后")}};
    std::weak_ptr<Updater> weak = weak_from_this();
    // Release, plan and page are captured by value: the references passed in end long before the
    // user answers.
    showAlert(alert, [weak, release, plan, pageUrl](int button) {
        auto self = weak.lock();
        // Button 0 accepts. Later (1) and a closed alert (-1) both end here.
        if (!self || button != 0)
            return;
        if (!plan) {
            // pageUrl holds a value here: without a plan and without a page the alert would not
            // have been shown.
            self->ui_.openURI(*pageUrl);
            return;
        }
        if (!self->run_)
            self->startDownload(release, *plan, pageUrl);
    });
}

// ---- Downloading, verifying, installing -------------------------------------------

void Updater::startDownload(const Release& release, const InstallPlan& plan, const std::optional<std::string>& pageUrl) {
    // Set before anything can fail, so that failInstall() finds a run to end and a window to
    // close, and check() starts nothing beside it.
    run_ = Run{{}, platform::GRef<GCancellable>::adopt(g_cancellable_new())};
    progressShown_ = true;
    std::weak_ptr<Updater> weak = weak_from_this();
    ui_.showProgress(platform::tr("Updating noravi", "正在更新 noravi"),
                     platform::tr("Downloading and verifying noravi " + release.version + "…",
                                  "正在下载并校验 noravi " + release.version + "…"),
                     [weak] {
                         if (auto self = weak.lock())
                             self->cancelInstall();
                     });
    // A private folder of our own (mode 700) for the archive and what it
    // unpacks to, named for this process so that a later start can tell an
    // abandoned one from another process's.
    const std::string pattern = setup_.workRoot + "/" + workFolderPrefix(setup_.pid) + "XXXXXX";
    platform::GCharPtr made(g_mkdtemp_full(g_strdup(pattern.c_str()), 0700));
    if (!made) {
        failInstall(platform::tr("Could not prepare temporary update files.", "无法准备临时更新文件。"), pageUrl);
        return;
    }
    // Kept in the run as well as in the request, so that abandon() can find the folder while the
    // download or the worker is still using it.
    run_->workDir = made.get();
    // The request is a full copy of what prepare() needs, so the worker reads nothing of the
    // updater's own state.
    PrepRequest request{run_->workDir + "/update.zip",        run_->workDir, release, trustedKey(),
                        setup_.running->root.string(),          setup_.pid,    setup_.unpackLimits};
    fetcher_.download(
        plan.archiveUrl, setup_.archiveLimits, request.archive, run_->cancel.get(),
        [weak, request, pageUrl](FetchStatus status) {
            auto self = weak.lock();
            if (!self)
                return;
            if (status != FetchStatus::ok) {
                removeLater(request.workDir);
                // The flag is asked as well as the status: a download that fails for another
                // reason just as the user cancels must not raise an alert. One that succeeds in
                // spite of Cancel goes on to the worker, and finishPrepare() drops its result.
                if (status == FetchStatus::cancelled || (self->run_ && self->run_->cancelled)) {
                    self->endRun();
                    return;
                }
                self->failInstall(
                    status == FetchStatus::networkError
                        ? platform::tr("Please check your internet connection and try again.", "请检查网络连接后再试。")
                    : status == FetchStatus::badAnswer
                        ? platform::tr("The update archive could not be downloaded.", "无法下载更新安装包。")
                        : platform::tr("Could not prepare temporary update files.", "无法准备临时更新文件。"),
                    pageUrl);
                return;
            }
            platform::dispatch::global(platform::dispatch::QoS::UserInitiated, [weak, request, pageUrl] {
                PrepResult result = prepare(request);
                if (!result.staged) {
                    // On failure the result carries only a message, so the folder is removed here,
                    // where its path is still known. On success it stays: the staged job names it
                    // and whoever takes the job removes it.
                    std::error_code ec;
                    std::filesystem::remove_all(request.workDir, ec);
                }
                // mutable lets the captured result be moved on; in a const lambda the move would
                // turn into a copy.
                platform::dispatch::main([weak, result = std::move(result), pageUrl]() mutable {
                    if (auto self = weak.lock())
                        self->finishPrepare(std::move(result), pageUrl);
                });
            });
        });
}

void Updater::finishPrepare(PrepResult result, const std::optional<std::string>& pageUrl) {
    if (!run_)
        return;
    // Cancel does not stop the worker, so a complete result can still arrive. When nothing was
    // staged, the worker has already removed the work folder.
    if (run_->cancelled) {
        if (result.staged) {
            removeLater(result.staged->staged.string());
            removeLater(result.staged->workDir.string());
        }
        endRun();
        return;
    }
    if (!result.staged) {
        failInstall(result.message, pageUrl);
        return;
    }
    launchInstaller(*result.staged, pageUrl);
}

void Updater::launchInstaller(const InstallJob& job, const std::optional<std::string>& pageUrl) {
    std::weak_ptr<Updater> weak = weak_from_this();
    // Ends the run by way of failInstall(). Until it is called run_ stays set, so no other check
    // or download begins while the installer works.
    auto failed = [weak, pageUrl] {
        if (auto self = weak.lock())
            self->failInstall(platform::tr("Could not launch the update installer.", "无法启动更新安装程序。"),
                              pageUrl);
    };
    if (progressShown_) {
        // Cleared here so that endRun(), reached later through failed, does not close the window a
        // second time.
        progressShown_ = false;
        ui_.closeProgress();
    }
    // From here on the staged copy and the work folder are the install's.
    run_->handedOver = true;
    // handedOver is set before this call, so a quit from within the installer, which reaches
    // abandon(), leaves both folders alone. job refers to finishPrepare()'s local result: an
    // installer that works on after returning needs its own copy.
    if (installer) {
        installer(job, std::move(failed));
        return;
    }
    // With no installer to take them over, both folders are removed here; failed only ends the run
    // and tells the user.
    removeLater(job.staged);
    removeLater(job.workDir);
    failed();
}

void Updater::cancelInstall() {
    if (!run_ || run_->handedOver || run_->cancelled)
        return;
    // The run ends when what is under way has wound up (the download's
    // completion, or the verification's result), so that no second update
    // starts into the same places meanwhile.
    run_->cancelled = true;
    if (progressShown_) {
        progressShown_ = false;
        ui_.closeProgress();
    }
    // Comes after the flag is set, so the completion this triggers already finds the run
    // cancelled. During verification there is no download left to stop, and the flag alone does
    // the work.
    g_cancellable_cancel(run_->cancel.get());
}

void Updater::abandon() {
    if (!run_ || run_->handedOver)
        return;
    g_cancellable_cancel(run_->cancel.get());
    // Removed on the spot, not by removeLater(): a queued task might not get to run before the
    // process exits.
    std::error_code ec;
    if (!run_->workDir.empty())
        std::filesystem::remove_all(run_->workDir, ec);
    // The path is worked out from the running copy and the pid, because the run does not record
    // it. That also covers a copy the worker has staged but not yet reported.
    if (setup_.running)
        std::filesystem::remove_all(stagedPath(setup_.running->root, setup_.pid), ec);
    run_.reset();
}

// Clears the run, which lets check() ask the feed again. It deletes no folders: callers have seen
// to that, or have handed them over.
void Updater::endRun() {
    if (progressShown_) {
        progressShown_ = false;
        ui_.closeProgress();
    }
    run_.reset();
}

void Updater::failInstall(const std::string& message, const std::optional<std::string>& pageUrl) {
    // Comes first, so that the progress window is gone before the alert appears and no run is left
    // when the user answers.
    endRun();
    std::vector<std::string> buttons;
    if (pageUrl)
        buttons.push_back(platform::tr("Download Manually", "手动下载"));
    buttons.push_back(platform::tr("OK", "好"));
    std::weak_ptr<Updater> weak = weak_from_this();
    showAlert({true, platform::tr("Couldn't install the update automatically.", "无法自动安装更新。"), message, buttons},
              [weak, pageUrl](int button) {
                  auto self = weak.lock();
                  // Button 0 means Download Manually only when there is a page. Without one OK is
                  // the sole button and has index 0 itself, so the index alone would not tell them
                  // apart.
                  if (self && pageUrl && button == 0)
                      self->ui_.openURI(*pageUrl);
              });
}

}  // namespace update
