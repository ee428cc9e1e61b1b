// The updater: asks the update feed whether a newer release exists (at
// launch once a day has passed, and whenever the user asks), offers it,
// downloads the archive, has it verified and staged beside the running copy,
// and hands the staged copy to the install, which swaps it in and relaunches.
//
// One long-lived object; everything here runs on the main thread except the
// verification, which runs on a worker and reports back as a value.
#pragma once

#include "update/feed.h"
#include "update/fetch.h"
#include "update/install.h"
#include "update/placement.h"
#include "update/prepare.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Clock;
class Defaults;
}  // namespace platform

namespace update {

// What the updater shows. The program's version shows alerts and a progress
// window; tests record what would be shown and answer for the user.
class UpdaterUi {
public:
    struct Alert {
        bool warning = false;
        std::string message;
        std::string body;
        std::vector<std::string> buttons;  // the first is the default
    };
    virtual ~UpdaterUi() = default;
    // Brings the application forward.
    virtual void activate() = 0;
    // Whether a modal window or dialog of the program is up.
    virtual bool modalUp() const = 0;
    // Shows a modal alert; done gets the index of the button chosen (-1 when
    // it was closed otherwise), on the main thread, once.
    virtual void alert(const Alert& alert, std::function<void(int button)> done) = 0;
    // The progress window of a download, replacing any earlier one; its
    // Cancel button calls cancel (on the main thread).
    virtual void showProgress(const std::string& title, const std::string& label, std::function<void()> cancel) = 0;
    virtual void raiseProgress() = 0;
    virtual void closeProgress() = 0;
    // Opens a web page in the browser.
    virtual void openURI(const std::string& uri) = 0;
};

// Hands a staged update over to the install: flushes the pages, starts the
// install script and quits. When the script cannot start it removes the
// staged copy and the work folder and calls `failed`; the program then goes
// on running the old version.
using Installer = std::function<void(const InstallJob& job, std::function<void()> failed)>;

// The user default holding when the last automatic check started.
inline constexpr char kLastCheckKey[] = "lastUpdateCheck";
// The user default holding the release key trusted in place of the one built
// into the program (base64 of the raw Ed25519 public key).
inline constexpr char kTrustedKeyKey[] = "updateKey";

class Updater : public std::enable_shared_from_this<Updater> {
public:
    struct Setup {
        std::string endpoint;  // the feed's https URL
        std::string currentVersion;
        std::int64_t currentBuild = 1;
        // The release key built into the program; empty when the build has none.
        std::string builtInKey;
        // The running copy, when it is a program folder that can update
        // itself (not one installed by the distribution).
        std::optional<Bundle> running;
        // Whether this process may write a folder; with the place of the
        // running copy it decides whether the copy may be replaced in place.
        Writable writable = isWritable;
        // Where the work folders of downloads are made.
        std::string workRoot;
        // Trusted in place of the system's certificate authorities; tests only.
        std::optional<std::string> caFile;
        // The feed is small and answers at once: 12 s for all of it. The
        // archive may be large and the line slow, but not stalled.
        FetchLimits feedLimits{1 << 20, 12, 12};
        FetchLimits archiveLimits{512ull << 20, 120, 0, 32 << 10, 30};
        UnpackLimits unpackLimits;
        int pid = 0;
    };

    Updater(Setup setup, platform::Defaults& ud, platform::Clock& clock, UpdaterUi& ui);

    // Without one an accepted update ends in "Could not launch the update
    // installer."
    Installer installer;

    // The launch's check: asks the feed when the last automatic check
    // started at least a day ago (or never, or in the future), storing the
    // time first, so a failed check counts too.
    void checkIfDue();
    // Asks the feed now. A check by the user says what it found; an
    // automatic one speaks only when there is an update to offer.
    void check(bool userInitiated);

    // The progress window's Cancel: ends the download or drops what the
    // verification stages, removes the work folder, and says nothing more.
    // Too late once the update has been handed to the install.
    void cancelInstall();
    // The program quits: an update not yet handed to the install is dropped,
    // and its work folder and staged copy are removed at once.
    void abandon();

    bool inFlight() const { return inFlight_; }
    bool installing() const { return run_.has_value(); }
    bool promptOpen() const { return promptOpen_; }

    // The archive and digest of a release that can be installed here: a
    // signed release, a key to check it against, and a running copy that
    // may be replaced in place.
    std::optional<InstallPlan> installPlan(const Release& release) const;
    // The key releases must be signed with: the "updateKey" setting when it
    // holds one, else the built-in key; empty when there is none.
    std::string trustedKey() const;

private:
    // One accepted update, from the start of its download until it fails, is
    // cancelled or is handed to the install.
    struct Run {
        std::string workDir;
        platform::GRef<GCancellable> cancel;
        bool cancelled = false;
        bool handedOver = false;
    };

    void handleCheckResponse(FetchStatus status, const std::string& body, bool userInitiated);
    // Whether the feed is signed by the trusted key, or there is no key
    // (trustedKey() empty) to ask it of.
    bool signatureHolds(const Release& release) const;
    void presentUpdate(const Release& release, bool userInitiated);
    void startDownload(const Release& release, const InstallPlan& plan, const std::optional<std::string>& pageUrl);
    void finishPrepare(PrepResult result, const std::optional<std::string>& pageUrl);
    void launchInstaller(const InstallJob& job, const std::optional<std::string>& pageUrl);
    void failInstall(const std::string& message, const std::optional<std::string>& pageUrl);
    // Ends the run without a word (after Cancel).
    void endRun();
    void showUpToDate();
    void showCheckFailed();
    // Shows an alert unless one of ours is up; promptOpen while it is.
    void showAlert(const UpdaterUi::Alert& alert, std::function<void(int)> done);

    Setup setup_;
    platform::Defaults& ud_;
    platform::Clock& clock_;
    UpdaterUi& ui_;
    Fetcher fetcher_;
    bool inFlight_ = false;
    bool promptOpen_ = false;
    bool progressShown_ = false;
    std::optional<Run> run_;
};

}  // namespace update
