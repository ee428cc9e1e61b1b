// The real program asks an update feed of the test's own, over HTTPS on the
// loopback address: once at launch when a day has passed, and when the user
// picks "Check for Updates…" in the main menu; a newer release is offered in
// a modal alert, which holds the menu's actions off until it is answered.
// The program runs with the shell test page (tests/pages/shell).
#include "tests/support/desktop_session.h"
#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"
#include "update/verify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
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
        feed.server().serve("/latest.json", nlohmann::json{{"version", "9.0"},
                                                            {"url", "https://example.org/noravi/9.0"},
                                                            {"notes_en", "Loopback release."}}
                                                 .dump());
    }

    std::vector<std::string> env() {
        return desktop.environment(base / "home",
                                   {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + base / "support",
                                    "NORAVI_TEST_FEED=" + feed.server().url("/latest.json"),
                                    "NORAVI_TEST_FEED_CA=" + feed.server().caFile()});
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

    testsupport::TempDir base;
    std::string doc = base / "w/a.md";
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
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(feed.server().hits("/latest.json"), 1);
    EXPECT_EQ(enabled("checkForUpdates"), true);
    quit(*run);
}

TEST_F(UpdateProgram, CheckForUpdatesInTheMenuAsksTheFeed) {
    const double now = double(g_get_real_time()) / 1e6;
    ASSERT_TRUE(testsupport::writeFile(defaultsFile(), nlohmann::json{{"lastUpdateCheck", now}}.dump()));
    auto run = launch();
    ASSERT_TRUE(run);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(feed.server().hits("/latest.json"), 0) << "checked less than a day ago";

    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("menu-offer");
    key("Escape");
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));

    // Up to date: the feed now names this version.
    feed.server().serve("/latest.json", R"({"version":"0.1.0","url":"https://example.org/noravi/0.1.0"})");
    checkFromTheMenu();
    ASSERT_TRUE(testsupport::waitUntil([&] { return feed.server().hits("/latest.json") == 2; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("menu-up-to-date");
    key("Return");  // "OK"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);
}

// The program run from a program folder of its own, trusting a release key of
// the test's: the launch's check offers the release with "Update &
// Relaunch", the archive downloads under a progress window, is verified and
// staged beside the running copy; the install itself is not part of this
// program, so it ends in the alert that says the installer could not start,
// and the staged copy and the work folder are gone again.
TEST_F(UpdateProgram, AnAcceptedUpdateDownloadsVerifiesAndStagesBesideTheRunningCopy) {
    namespace fs = std::filesystem;
    testsupport::SigningKey releaseKey;
    ASSERT_TRUE(releaseKey.valid());
    const std::string keyId = *update::keyIdOf(releaseKey.publicKeyBase64());
    const std::string opt = base / "opt", root = opt + "/noravi", tmp = base / "tmp";
    fs::create_directories(root + "/bin");
    fs::create_directories(tmp);
    std::error_code ec;
    fs::create_hard_link(testsupport::builtProgram("tests/noravi-test-update"), root + "/bin/noravi", ec);
    if (ec)
        fs::copy_file(testsupport::builtProgram("tests/noravi-test-update"), root + "/bin/noravi");
    ASSERT_TRUE(testsupport::writeFile(
        root + "/share/noravi/bundle.json",
        nlohmann::json{{"name", "noravi"}, {"version", "0.1.0"}, {"build", 1}, {"key_id", keyId}}.dump()));
    ASSERT_TRUE(testsupport::writeFile(defaultsFile(), nlohmann::json{{"updateKey", releaseKey.publicKeyBase64()}}.dump()));

    const std::string archive = base / "noravi-9.0.zip";
    ASSERT_TRUE(testsupport::writeZip(
        archive, {{"noravi/bin/noravi", testsupport::ZipEntry::Kind::file, "#!/bin/sh\necho 9.0\n", 0755},
                  {"noravi/share/noravi/bundle.json", testsupport::ZipEntry::Kind::file,
                   nlohmann::json{{"name", "noravi"}, {"version", "9.0"}, {"build", 9}, {"key_id", keyId}}.dump()}}));
    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(archive, bytes));
    const std::string digest = testsupport::sha256Hex(bytes);
    HttpsServer& server = feed.server();
    server.serve("/noravi-9.0.zip", bytes);
    server.hold("/noravi-9.0.zip");
    server.serve("/latest.json", nlohmann::json{{"version", "9.0"},
                                                {"build", 9},
                                                {"url", "https://example.org/noravi/9.0"},
                                                {"zip_url", server.url("/noravi-9.0.zip")},
                                                {"zip_sha256", digest},
                                                {"zip_sig", releaseKey.signBase64(update::updateStatement("9.0", 9, digest))}}
                                     .dump());
    const std::string tree = [&] {
        std::string t;
        for (const auto& e : fs::recursive_directory_iterator(root))
            t += e.path().string() + "\n";
        return t;
    }();

    auto envWithTmp = env();
    envWithTmp.push_back("TMPDIR=" + tmp);
    auto run = testsupport::startUntilReady({root + "/bin/noravi", "--folder", base / "w", doc}, envWithTmp,
                                            base.path(), "JS: ready " + doc, kStart);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/latest.json") == 1; }, kStep));
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    screenshot("bundle-offer");
    key("Return");  // "Update & Relaunch"
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hits("/noravi-9.0.zip") == 1; }, kStep));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screenshot("bundle-progress");
    server.release();

    // Staged, flushed, and then the install could not start: the alert is up
    // and everything the update made is gone again.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            std::error_code e;
            return fs::is_empty(tmp, e) && std::distance(fs::directory_iterator(opt), fs::directory_iterator()) == 1;
        },
        kStep));
    EXPECT_TRUE(run->waitFor("JS: flush " + doc + " true", kStep)) << "the pages flush before the install";
    EXPECT_TRUE(waitForEnabled("checkForUpdates", false));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screenshot("bundle-installer-missing");
    std::string after;
    for (const auto& e : fs::recursive_directory_iterator(root))
        after += e.path().string() + "\n";
    EXPECT_EQ(after, tree);
    key("Escape");  // "OK"
    EXPECT_TRUE(waitForEnabled("checkForUpdates", true));
    quit(*run);
}

}  // namespace
