// The real program asks an update feed of the test's own, over HTTPS on the
// loopback address: once at launch when a day has passed, and when the user
// picks "Check for Updates…" in the main menu; a newer release is offered in
// a modal alert, which holds the menu's actions off until it is answered.
// The program runs with the shell test page (tests/pages/shell).
#include "tests/support/desktop_session.h"
#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"
#include "update/bundle.h"
#include "update/verify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <thread>

namespace {

using testsupport::HttpsServer;
using testsupport::ProgramRun;

constexpr double kStart = 120;  // a deadline for a stuck run, not a speed goal
constexpr double kStep = 30;

class UpdateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(feed.server().ok());
        ASSERT_TRUE(testsupport::writeFile(doc, "alpha\n"));
        ASSERT_TRUE(releaseKey.valid() && releaseKey.writePrivatePem(base / "release.pem"));
        serveSigned({{"version", "9.0"}, {"url", "https://example.org/noravi/9.0"}, {"notes_en", "Loopback release."}});
        trustReleaseKey();
    }

    // Serves the feed with the signature of the test's release key.
    void serveSigned(nlohmann::json entry) {
        entry["release_sig"] = releaseKey.signBase64(update::releaseStatement(*update::decodeRelease(entry.dump())));
        feed.server().serve("/latest.json", entry.dump());
    }

    // Settings that trust the test's release key, and hold `more`.
    void trustReleaseKey(nlohmann::json more = nlohmann::json::object()) {
        more["updateKey"] = releaseKey.publicKeyBase64();
        ASSERT_TRUE(testsupport::writeFile(defaultsFile(), more.dump()));
    }

    std::vector<std::string> env(std::vector<std::string> more = {}) {
        std::vector<std::string> extra = {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + base / "support",
                                          "NORAVI_TEST_FEED=" + feed.server().url("/latest.json"),
                                          "NORAVI_TEST_FEED_CA=" + feed.server().caFile()};
        extra.insert(extra.end(), more.begin(), more.end());
        return desktop.environment(base / "home", extra);
    }

    std::string defaultsFile() { return base / "home/.config/noravi/defaults.json"; }

    std::unique_ptr<ProgramRun> launch() {
        return testsupport::startUntilReady(
            {testsupport::builtProgram("tests/noravi-test-update"), "--folder", base / "w", doc}, env(), base.path(),
            "JS: ready " + doc, kStart);
    }

    // F10 opens the menu on File; below Window come Settings… and then
    // Check for Updates….
    void checkFromTheMenu() {
        key("F10");
        for (int i = 0; i < 7; ++i)
            key("Down");
        key("Return");
    }

    void key(const std::string& k) {
        EXPECT_EQ(testsupport::runIn({"xdotool", "key", "--clearmodifiers", k}, env(), kStep), 0) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Whether the application's action is enabled, as other processes see it.
    std::optional<bool> enabled(const std::string& action) {
        ProgramRun call({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                         "/page/noravi/Noravi", "--method", "org.gtk.Actions.Describe", action},
                        env());
        if (call.wait(kStep) != 0 || call.lines().empty())
            return std::nullopt;
        const std::string text = call.lines()[0].text;
        if (text.find("(true,") != std::string::npos)
            return true;
        if (text.find("(false,") != std::string::npos)
            return false;
        return std::nullopt;
    }

    bool waitForEnabled(const std::string& action, bool wanted) {
        return testsupport::waitUntil([&] { return enabled(action) == wanted; }, kStep);
    }

    // Waits until the steps a launch takes on its own, a few seconds after
    // its window shows, have had their turn: the launch's update check comes
    // about two seconds after it, in two steps of the main loop's timers.
    // Each wait is followed by a question over the bus, which the program
    // answers from its main loop only, so the step that was due by then has
    // run however busy the machine; the last wait gives a request a check
    // would send the time to reach the feed.
    void waitOutTheLaunchSteps() {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(enabled("checkForUpdates").has_value()) << "the program did not answer";
        }
    }

    // Whether a window whose title matches `pattern` is up.
    bool shown(const std::string& pattern) {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--name", pattern}, env()) == 0;
    }

    void screenshot(const std::string& name) {
        const std::string out = base / (name + ".png");
        testsupport::runIn({"import", "-window", "root", out}, env(), kStep);
        // Kept for a look by hand when NORAVI_KEEP_SHOTS names a folder.
        if (const char* keep = std::getenv("NORAVI_KEEP_SHOTS"))
            testsupport::runIn({"cp", out, std::string(keep) + "/" + name + ".png"}, env(), kStep);
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        EXPECT_TRUE(run.wait(kStart));
    }

    // This build's program as a user gets it (`cmake --install`, with the test
    // build's program, which asks the test's feed), in opt/noravi, trusting
    // the test's release key; and the same folder as build 9 of version 9.0,
    // signed by the release tool and offered by the feed, its archive held
    // until the test lets it go.
    void installCopyAndPublishRelease() {
        namespace fs = std::filesystem;
        const std::string keyId = *update::keyIdOf(releaseKey.publicKeyBase64());
        const std::string release = base / "release/noravi";
        fs::create_directories(tmp);
        const char* bin = std::getenv("NORAVI_BINARY_DIR");
        ASSERT_TRUE(bin && std::getenv("NORAVI_SOURCE_DIR")) << "run through ctest";
        ASSERT_EQ(testsupport::runIn({"cmake", "--install", bin, "--prefix", root}, env(), 600), 0);
        fs::remove(root + "/bin/noravi");
        fs::copy_file(testsupport::builtProgram("tests/noravi-test-update"), root + "/bin/noravi");
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json",
                                           update::manifestText({"noravi", "0.1.0", 1, keyId})));
        fs::create_directories(base / "release");
        ASSERT_EQ(testsupport::runIn({"cp", "-a", "-T", root, release}, env(), 120), 0);
        ASSERT_TRUE(testsupport::writeFile(release + "/share/noravi/bundle.json",
                                           update::manifestText({"noravi", "9.0", 9, keyId})));
        HttpsServer& server = feed.server();
        const std::string archive = base / "noravi-9.0.zip";
        publishedEntry = releaseEntry(release, base / "release.pem", "https://example.org/noravi/9.0", "noravi-9.0.zip",
                                      {"--notes-en", "Loopback release."});
        ASSERT_FALSE(publishedEntry.empty());
        std::string bytes;
        ASSERT_TRUE(testsupport::readFile(archive, bytes));
        server.serve("/noravi-9.0.zip", bytes);
        server.hold("/noravi-9.0.zip");
        server.serve("/latest.json", publishedEntry);
    }

    // A process id no process has.
    static pid_t deadPid() { return 0x7ffffff0; }

    // The desktop's browser, as the test's home names it: it writes down each
    // address it is asked to open.
    void recordOpenedAddresses() {
        const std::string browser = base / "browser";
        ASSERT_TRUE(testsupport::writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n"));
        std::filesystem::permissions(browser, std::filesystem::perms(0755));
        ASSERT_TRUE(testsupport::writeFile(base / "home/.local/share/applications/noravi-test-browser.desktop",
                                           "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + browser +
                                               " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n"));
        ASSERT_TRUE(testsupport::writeFile(base / "home/.config/mimeapps.list",
                                           "[Default Applications]\nx-scheme-handler/https=noravi-test-browser.desktop\n"));
    }

    std::vector<std::string> openedAddresses() {
        std::string text;
        testsupport::readFile(opened, text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // A small program folder that holds all it lists, for release `version`
    // and build `build`, made for the key with id keyId.
    void makeCopy(const std::string& at, const std::string& version, std::int64_t build, const std::string& keyId) {
        ASSERT_TRUE(testsupport::writeFile(at + "/bin/noravi", "#!/bin/sh\n"));
        std::filesystem::permissions(at + "/bin/noravi", std::filesystem::perms(0755));
        ASSERT_TRUE(testsupport::writeFile(at + "/share/noravi/bundle.json",
                                           update::manifestText({"noravi", version, build, keyId})));
        ASSERT_TRUE(testsupport::writeFileList(at));
    }

    // The feed entry the release tool prints for the program folder at
    // bundle, signed with the key in keyFile.
    std::string releaseEntry(const std::string& bundle, const std::string& keyFile, const std::string& page,
                             const std::string& archive, const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv = {std::string(std::getenv("NORAVI_SOURCE_DIR")) + "/scripts/sign-update",
                                         "--bundle", bundle, "--key", keyFile, "--url", feed.server().url("/" + archive),
                                         "--page", page, "--out", base / archive};
        argv.insert(argv.end(), more.begin(), more.end());
        testsupport::ProgramRun sign(argv, env());
        EXPECT_EQ(sign.wait(600), std::optional<int>(0));
        std::string entry;
        for (const auto& l : sign.lines())
            entry += l.text + "\n";
        return entry;
    }

    // Starts the installed copy with its downloads in tmp.
    std::unique_ptr<ProgramRun> launchInstalled() {
        return testsupport::startUntilReady({root + "/bin/noravi", "--folder", base / "w", doc},
                                            env({"TMPDIR=" + tmp}), base.path(), "JS: ready " + doc, kStart);
    }

    // The processor time the process has used so far, in its own threads:
    // what it spends does not grow when the machine is busy with others.
    static double cpuSeconds(pid_t pid) {
        std::string stat;
        if (!testsupport::readFile("/proc/" + std::to_string(pid) + "/stat", stat))
            return 0;
        // The fields after the command's name, which ends with ")".
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoll(field);
            if (i == 15)
                stime = std::stoll(field);
        }
        return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    }

    bool isEmpty(const std::string& folder) {
        std::error_code e;
        return std::filesystem::is_empty(folder, e) && !e;
    }

    testsupport::TempDir base;
    std::string doc = base / "w/a.md";
    const std::string opened = base / "opened";
    // The key the test's releases are signed with, and the feed entry
    // installCopyAndPublishRelease() serves.
    testsupport::SigningKey releaseKey;
    std::string publishedEntry;
    const std::string opt = base / "opt", root = opt + "/noravi", tmp = base / "tmp";
    testsupport::DesktopSession desktop{true};
    testsupport::HttpsServerThread feed;
};

TEST_F(UpdateProgram, TheLaunchAsksOnceADayAndOffersANewerRelease) {
    auto run = launch();
    ASSERT_TRUE(run);
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 1; }, kStep));
    EXPECT_EQ(feed.server().lastUserAgent(), "noravi/0.1.0");
    // The offer is modal: the menu's actions wait for it.
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("launch-offer");
    key("Escape");  // "Later"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);

    std::string stored;
    ASSERT_TRUE(testsupport::readFile(defaultsFile(), stored));
    const auto defaults = nlohmann::json::parse(stored, nullptr, false);
    ASSERT_TRUE(defaults.is_object() && defaults.contains("lastUpdateCheck"));
    EXPECT_NEAR(defaults["lastUpdateCheck"].get<double>(), double(g_get_real_time()) / 1e6, 600);

    // The next launch within the day does not ask.
    run = launch();
    ASSERT_TRUE(run);
    waitOutTheLaunchSteps();
    EXPECT_EQ(feed.server().hits("/latest.json"), 1);
    EXPECT_EQ(enabled("checkForUpdates"), true);
    quit(*run);
}

TEST_F(UpdateProgram, CheckForUpdatesInTheMenuAsksTheFeed) {
    trustReleaseKey({{"lastUpdateCheck", double(g_get_real_time()) / 1e6}});
    auto run = launch();
    ASSERT_TRUE(run);
    waitOutTheLaunchSteps();
    ASSERT_EQ(feed.server().hits("/latest.json"), 0) << "checked less than a day ago";

    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("menu-offer");
    key("Escape");
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));

    // Up to date: the feed now names this version.
    serveSigned({{"version", "0.1.0"}, {"url", "https://example.org/noravi/0.1.0"}});
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 2; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("menu-up-to-date");
    key("Return");  // "OK"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);
}

// The whole update, for real: the program as `cmake --install` lays it out
// (with the test build's program, which asks the test's feed), run from a
// folder of its own and trusting a release key of the test's; the release
// tool signs a newer build of that folder. The launch's check offers it,
// the user accepts, the archive downloads under a progress window and is
// verified and staged; the pages flush, the program quits, the install
// script swaps the folders and the new copy starts, where it says it was
// installed by refreshing the desktop's entry the move into the applications
// folder wrote for it.
TEST_F(UpdateProgram, AnAcceptedUpdateIsInstalledAndTheNewCopyStarts) {
    namespace fs = std::filesystem;
    installCopyAndPublishRelease();
    HttpsServer& server = feed.server();
    // Leftovers of an earlier update that was cut short: a start removes
    // them.
    const std::string dead = std::to_string(deadPid());
    ASSERT_TRUE(testsupport::writeFile(opt + "/.noravi-new-" + dead + "/bin/noravi", "half"));
    ASSERT_TRUE(testsupport::writeFile(tmp + "/noravi-update-" + dead + "-abcdef/update.zip", "zip"));
    // The entry an earlier release's move wrote for this copy.
    const std::string entryFile = base / "home/.local/share/applications/page.noravi.Noravi.desktop";
    ASSERT_TRUE(testsupport::writeFile(entryFile, "[Desktop Entry]\nType=Application\nName=noravi\nExec=\"" + root +
                                                      "/bin/noravi\" %U\n"));

    auto run = launchInstalled();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("bundle-offer");
    key("Return");  // "Update & Relaunch"
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 1; }, kStep));
    EXPECT_TRUE(testsupport::waitUntil([&] { return shown("^Updating noravi$"); }, kStep)) << "no progress window";
    screenshot("bundle-progress");
    server.release();

    // The old copy flushes its pages and ends (reaped at once, so that the
    // script waiting for it sees it gone).
    EXPECT_EQ(run->wait(kStart), std::optional<int>(0));
    EXPECT_FALSE(run->matching("JS: flush " + doc + " true").empty()) << "the pages flush before the install";

    // The new copy runs from where the old one was, with the new manifest.
    std::optional<pid_t> updated;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (updated = testsupport::processOf(root + "/bin/noravi")).has_value(); }, kStart))
        << "the new copy never started";
    const auto manifest = update::readManifest(root);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "9.0");
    EXPECT_EQ(manifest->build, 9);
    // It was told it is the update: it brings its desktop entry up to date.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::fileOrMissing(entryFile).find("MimeType=") != std::string::npos; }, kStart));
    const std::string desktopEntry = testsupport::fileOrMissing(entryFile);
    EXPECT_NE(desktopEntry.find("Exec=\"" + root + "/bin/noravi\" %U\n"), std::string::npos) << desktopEntry;
    // Nothing of the old copy, the staged copy or the download is left.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            std::error_code e;
            return fs::is_empty(tmp, e) && std::distance(fs::directory_iterator(opt), fs::directory_iterator()) == 1;
        },
        kStep));
    // The new copy's window, for the picture.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(*updated)}, env()) == 0;
    }, kStart)) << "the new copy shows no window";
    screenshot("bundle-updated");
    // The desktop's entry and icon, and no icon or MIME cache, which would
    // hide what other programs add later.
    EXPECT_TRUE(fs::exists(base / "home/.local/share/icons/hicolor/scalable/apps/page.noravi.Noravi.svg"));
    EXPECT_FALSE(fs::exists(base / "home/.local/share/icons/hicolor/icon-theme.cache"));
    EXPECT_FALSE(fs::exists(base / "home/.local/share/applications/mimeinfo.cache"));
    ::kill(*updated, SIGTERM);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(*updated)); }, kStart));
}

// The progress window's Cancel (Escape) drops the download and its work
// folder and leaves the program running as it was; a quit while the archive
// downloads leaves no work folder behind either.
TEST_F(UpdateProgram, CancelAndQuitDuringTheDownloadLeaveNothingBehind) {
    namespace fs = std::filesystem;
    installCopyAndPublishRelease();
    HttpsServer& server = feed.server();
    const std::string before = testsupport::treeOf(opt);
    auto run = launchInstalled();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    key("Return");  // "Update & Relaunch"
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 1; }, kStep));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isEmpty(tmp); }, kStep)) << "no work folder";
    screenshot("progress-cancel");
    key("Escape");
    EXPECT_TRUE(testsupport::waitUntil([&] { return isEmpty(tmp); }, kStep)) << "the work folder stays";
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    EXPECT_FALSE(run->wait(0)) << "the program ended";
    EXPECT_EQ(testsupport::treeOf(opt), before);

    // Again, and this time the program quits while the archive downloads.
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == 2; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    key("Return");
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 2; }, kStep));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isEmpty(tmp); }, kStep)) << "no work folder";
    quit(*run);
    EXPECT_TRUE(isEmpty(tmp)) << "the work folder stays after the quit";
    EXPECT_EQ(testsupport::treeOf(opt), before);
}

// 900 KB of notes in a feed (within its 1 MiB limit): the offer shows what an
// alert can show, its buttons on the screen, and the program answers
// meanwhile.
TEST_F(UpdateProgram, AFeedFullOfNotesDoesNotHoldUpTheProgram) {
    serveSigned({{"version", "9.0"},
                 {"url", "https://example.org/noravi/9.0"},
                 {"notes_en", "Loopback release. " + std::string(900 << 10, 'x')}});
    auto run = launch();
    ASSERT_TRUE(run);
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 1; }, kStep));
    const double before = cpuSeconds(run->pid());
    // The offer is up (modal: the menu's actions wait for it) and the program
    // answers other processes.
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    // Laying out the whole of such notes kept the main loop busy for many
    // seconds of processor time (over ten here, minutes elsewhere), the
    // program frozen meanwhile; what an alert can show takes a fraction of
    // one. Processor time, unlike the clock, does not grow with the load.
    EXPECT_LT(cpuSeconds(run->pid()) - before, 5.0) << "the offer kept the program busy";
    screenshot("long-notes-offer");
    key("Escape");  // "Later"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);
}

// With a release key trusted, a feed without the maker's signature is not the
// maker's: a check by the user says it could not check, and nothing of the
// feed reaches the screen or the browser. The same release as the release
// tool signs it is offered, and its page opens.
TEST_F(UpdateProgram, WithAKeyTrustedAnUnsignedFeedOffersNothing) {
    trustReleaseKey({{"lastUpdateCheck", double(g_get_real_time()) / 1e6}});
    recordOpenedAddresses();
    feed.server().serve("/latest.json",
                        nlohmann::json{{"version", "9.9.9"},
                                       {"url", "https://evil.example/get-noravi"},
                                       {"notes_en", "URGENT security fix: your documents are at risk. Download the "
                                                    "fixed build from the page now."}}
                            .dump());
    auto run = launch();
    ASSERT_TRUE(run);
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("unsigned-feed");
    key("Return");  // the alert's first button: "OK", or an offer's "Download Update"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));

    makeCopy(base / "release/noravi", "9.9.9", 9, *update::keyIdOf(releaseKey.publicKeyBase64()));
    feed.server().serve("/latest.json", releaseEntry(base / "release/noravi", base / "release.pem",
                                                     "https://example.org/noravi/9.9.9", "noravi-9.9.9.zip",
                                                     {"--notes-en", "Loopback release."}));
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 2; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("signed-feed");
    key("Return");  // "Download Update": this copy runs from no program folder of its own
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !openedAddresses().empty(); }, kStep));
    EXPECT_EQ(openedAddresses(), std::vector<std::string>{"https://example.org/noravi/9.9.9"});
    quit(*run);
}

// A feed the release tool signed, changed afterwards in what the offer shows
// or in an address it uses: unusable, so nothing is offered, downloaded or
// opened. Unchanged, it is offered and its archive downloads.
TEST_F(UpdateProgram, AFeedChangedAfterSigningOffersNothing) {
    installCopyAndPublishRelease();
    HttpsServer& server = feed.server();
    const auto signedEntry = nlohmann::json::parse(publishedEntry);
    trustReleaseKey({{"lastUpdateCheck", double(g_get_real_time()) / 1e6}});  // checked from the menu only
    recordOpenedAddresses();
    auto run = launchInstalled();
    struct Change {
        const char* what;
        std::function<void(nlohmann::json&)> change;
    };
    const Change changes[] = {
        {"other notes",
         [](nlohmann::json& e) { e["notes_en"] = "Your licence expired. Call +1 555 0100 to keep your documents."; }},
        {"notes in another language", [](nlohmann::json& e) { e["notes_zh"] = "您的许可证已过期。"; }},
        {"another release page", [](nlohmann::json& e) { e["url"] = "https://evil.example/renew"; }},
        {"another archive address", [&](nlohmann::json& e) { e["zip_url"] = server.url("/elsewhere.zip"); }},
    };
    int checks = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        nlohmann::json entry = signedEntry;
        c.change(entry);
        server.serve("/latest.json", entry.dump());
        checkFromTheMenu();
        ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == checks + 1; }, kStep));
        ++checks;
        EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
        if (checks == 1)
            screenshot("changed-feed");
        key("Return");  // "OK", or an offer's "Update & Relaunch"
        EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
        ASSERT_EQ(server.hits("/noravi-9.0.zip") + server.hits("/elsewhere.zip"), 0) << "the archive was asked for";
        EXPECT_TRUE(openedAddresses().empty());
    }

    server.serve("/latest.json", signedEntry.dump());
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == checks + 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("signed-offer");
    key("Return");  // "Update & Relaunch"
    EXPECT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 1; }, kStep));
    key("Escape");  // the progress window's Cancel
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);
}

// A file written into the program folder while an update is under way, after
// the folder was looked at before the staging: the swap looks again right
// before it replaces the folder, finds it no longer noravi's alone and
// replaces nothing. The file stays, and the copy that was there starts again.
TEST_F(UpdateProgram, AFileWrittenIntoTheFolderDuringTheUpdateStays) {
    namespace fs = std::filesystem;
    installCopyAndPublishRelease();
    HttpsServer& server = feed.server();
    auto run = launchInstalled();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    key("Return");  // "Update & Relaunch"
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 1; }, kStep));
    const std::string staged = opt + "/.noravi-new-" + std::to_string(run->pid());
    server.release();
    // The staged copy appears once the folder has passed its last look
    // before the swap. Watched closely: the program quits soon after.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(int(kStart));
    while (!fs::exists(staged) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(staged)) << "nothing was staged";
    // Held still while the file is written: the install waits for this
    // process to end, so the file is there before anything is swapped.
    ASSERT_EQ(::kill(run->pid(), SIGSTOP), 0);
    auto state = [&] {
        std::string stat;
        testsupport::readFile("/proc/" + std::to_string(run->pid()) + "/stat", stat);
        return stat.empty() ? std::string("gone") : stat.substr(stat.rfind(')') + 2, 1);
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return state() != "R" && state() != "S" && state() != "D"; }, kStep));
    ASSERT_EQ(state(), "T") << "the program ended before the file could be written";
    ASSERT_TRUE(testsupport::writeFile(root + "/notes.txt", "my notes\n"));
    ::kill(run->pid(), SIGCONT);
    EXPECT_EQ(run->wait(kStart), std::optional<int>(0));

    std::optional<pid_t> again;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (again = testsupport::processOf(root + "/bin/noravi")).has_value(); }, kStart))
        << "no copy started again";
    // It says that the update failed (modal: the menu's actions wait).
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("update-refused");
    EXPECT_EQ(testsupport::fileOrMissing(root + "/notes.txt"), "my notes\n");
    const auto manifest = update::readManifest(root);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "0.1.0");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return isEmpty(tmp) && std::distance(fs::directory_iterator(opt), fs::directory_iterator()) == 1;
        },
        kStep))
        << "the staged copy or the download stays";
    ::kill(*again, SIGTERM);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(*again)); }, kStart));
}

// A swap by two renames (on a file system that cannot exchange two folders)
// cut short between them leaves no program folder: the old copy lies at
// .noravi-bak-PID, the new one at .noravi-new-PID. The next start of noravi
// puts the old copy back in its place and removes the rest.
TEST_F(UpdateProgram, AStartPutsBackTheProgramFolderASwapCutShortLeftMissing) {
    namespace fs = std::filesystem;
    const std::string dead = std::to_string(deadPid());
    makeCopy(opt + "/.noravi-bak-" + dead, "0.1.0", 1, "");
    makeCopy(opt + "/.noravi-new-" + dead, "9.0", 9, "");
    ASSERT_FALSE(fs::exists(root));
    auto run = testsupport::startUntilReady(
        {testsupport::builtProgram("tests/noravi-test-update"), "--folder", base / "w", doc},
        env({"NORAVI_INSTALL_DIR=" + root}), base.path(), "JS: ready " + doc, kStart);
    ASSERT_TRUE(run);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return std::distance(fs::directory_iterator(opt), fs::directory_iterator()) == 1 && fs::exists(root); },
        kStep))
        << "the folder was not put back, or leftovers stay";
    const auto manifest = update::readManifest(root);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "0.1.0");
    EXPECT_TRUE(update::holdsOnlyItsOwn(root));
    quit(*run);
}

}  // namespace
