// The updater against a real HTTPS server on the loopback address: the feed
// check and its alerts, the offer, the download, the verification, the
// unpacking and the staging, with releases made in the test and signed by a
// key of its own.
#include "update/updater.h"

#include "platform/clock.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "update/verify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::HttpsServer;
using testsupport::ZipEntry;
using update::UpdaterUi;
using Kind = ZipEntry::Kind;

// The process id handed to the updater in place of the real one. It becomes part of the names
// beside the running copy, .noravi-new-4242 and .noravi-bak-4242, so the staging test can spell
// them out.
constexpr int kPid = 4242;

// Records what would be shown and answers alerts for the user, a main-loop
// turn later, like a person clicking.
class FakeUi final : public UpdaterUi {
public:
    // In the order shown. An update that is accepted and then fails leaves two: the offer at 0 and
    // the failure at 1.
    std::vector<Alert> alerts;
    // Returns the index of the button to press. The default 0 takes the first: Update & Relaunch
    // or Download Update on an offer, Download Manually on a failure. A test that wants an offer
    // turned down returns 1.
    std::function<int(const Alert&)> answer = [](const Alert&) { return 0; };
    bool holdAlerts = false;  // leave alerts open
    bool modal = false;
    int activations = 0;
    int raised = 0;
    bool progressOpen = false;
    // Kept after closeProgress(), so a test can still read it when the download is over.
    std::string progressLabel;
    std::function<void()> cancel;  // the progress window's Cancel
    std::vector<std::string> opened;

    void activate() override { ++activations; }
    bool modalUp() const override { return modal; }
    // With holdAlerts set, done is dropped on return: that alert can't be answered later, and the
    // updater goes on counting its prompt as open. Otherwise answer() runs at once, inside the
    // updater's call, and the button press alone is put off.
    void alert(const Alert& a, std::function<void(int)> done) override {
        alerts.push_back(a);
        if (holdAlerts)
            return;
        const int button = answer(a);
        // Calling done() directly would enter the updater again while it is still inside alert().
        // Posted like this, the press takes effect once the test spins the main loop.
        platform::dispatch::main([done = std::move(done), button] { done(button); });
    }
    void showProgress(const std::string&, const std::string& label, std::function<void()> onCancel) override {
        progressOpen = true;
        progressLabel = label;
        cancel = std::move(onCancel);
    }
    void raiseProgress() override { ++raised; }
    void closeProgress() override { progressOpen = false; }
    void openURI(const std::string& uri) override { opened.push_back(uri); }
};

using testsupport::treeOf;

// A folder that can't be opened gives an empty list through ec instead of an exception. The names
// are sorted because directories are read in no set order and the tests compare whole lists.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Spins the main loop until pred() holds. Work folders are removed on worker
// threads that do not wake the main loop, so it looks again every 20 ms.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 60s) {
    // The callback does nothing; the timer going off is what wakes the loop, so that spinUntil()
    // tests pred again. It asks to be kept, so it has to be removed below whether pred was met or
    // the time ran out.
    const guint poll = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool met = testsupport::spinUntil(pred, timeout);
    g_source_remove(poll);
    return met;
}

// Holds a running copy in a temporary folder, two HTTPS servers, two signing keys and a fake user
// interface. A test publishes a feed, builds an updater with makeUpdater(), calls check() and
// spins the main loop until the updater's state or the recorded alerts show the outcome. The
// members are public because table rows hold lambdas that take an UpdaterTest&, and a test, being
// a derived class, could not reach protected members through such a reference.
class UpdaterTest : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("OQ_LANG", "en", 1);
        // A fatal failure in SetUp() keeps the test body from running, so the tests use the
        // servers and keys without checking them again.
        ASSERT_TRUE(server.ok() && other.ok());
        ASSERT_TRUE(maker.valid() && stranger.valid());
        keyId = *update::keyIdOf(maker.publicKeyBase64());
        // The running copy: the version the updates are measured against.
        ASSERT_TRUE(testsupport::writeFile(root + "/bin/noravi", "#!/bin/sh\necho old\n"));
        fs::permissions(root + "/bin/noravi", fs::perms(0755));
        ASSERT_TRUE(testsupport::writeFile(root + "/share/noravi/bundle.json", manifest("1.0.0", 1, keyId)));
        // Made after the files above are in place, so that it names them. A file the list doesn't
        // name makes the folder count as shared with others, and then no install is offered.
        ASSERT_TRUE(testsupport::writeFileList(root));
        fs::create_directories(workRoot);
        // What the folder must still look like at the end of a test. Tests that put something into
        // the folder themselves take it again.
        runningTree = treeOf(root);
    }
    void TearDown() override { ::unsetenv("OQ_LANG"); }

    static std::string manifest(const std::string& version, std::int64_t build, const std::string& id) {
        return update::manifestText({"noravi", version, build, id});
    }

    // Builds an updater for a running copy of version 1.0.0, build 1, that trusts the maker's key
    // and the first server's authority. The change runs last, over these values, so a test states
    // just what differs.
    std::shared_ptr<update::Updater> makeUpdater(std::function<void(update::Updater::Setup&)> change = nullptr) {
        update::Updater::Setup setup;
        setup.endpoint = server.url("/latest.json");
        setup.currentVersion = "1.0.0";
        setup.currentBuild = 1;
        setup.builtInKey = maker.publicKeyBase64();
        setup.running = update::Bundle::locate(root + "/bin/noravi");
        // Answers for the file system, so that the outcome doesn't hang on the account the test
        // runs under or on the permissions of the temporary folder.
        setup.writable = [](const fs::path&) { return true; };
        setup.workRoot = workRoot;
        setup.caFile = server.caFile();
        setup.pid = kPid;
        if (change)
            change(setup);
        // The updater works with the fixture's own ui object. Assigning FakeUi() to it between
        // rows clears the records in place, and the next updater reports to the same object.
        auto updater = std::make_shared<update::Updater>(std::move(setup), *ud, clock, ui);
        // Takes the place of the step that would swap the folders: the job is recorded and the
        // running copy left alone. If the install is to fail, the folders are removed before
        // failed() is called, so they are gone by the time the updater speaks of it.
        updater->installer = [this](const update::InstallJob& job, std::function<void()> failed) {
            installs.push_back(job);
            if (!installerStarts) {
                // What the shell does when the install script cannot start.
                fs::remove_all(job.staged);
                fs::remove_all(job.workDir);
                failed();
            }
        };
        return updater;
    }

    // A small sound release 1.4.0, its archive at /a.zip; the archive's bytes.
    std::string publishRelease() {
        // Adds the list of files that a program folder must carry, made from the entries given
        // here.
        const auto entries = testsupport::withFileList(
            {
                {"noravi/bin/noravi", Kind::file, "#!/bin/sh\n", 0755},
                {"noravi/share/noravi/bundle.json", Kind::file, manifest("1.4.0", 14, keyId)},
            },
            "noravi");
        const std::string archive = dir / "published.zip";
        std::string bytes;
        // Read back from disk because the digest in the feed has to be over the very bytes the
        // server sends.
        EXPECT_TRUE(testsupport::writeZip(archive, entries) && testsupport::readFile(archive, bytes));
        server.serve("/a.zip", bytes);
        // Version and build repeat those in the archive's manifest. If either differed, the update
        // would be refused after the download as another release than the one announced.
        serveFeed({{"version", "1.4.0"},
                   {"build", 14},
                   {"url", "https://example.org/r"},
                   {"zip_url", server.url("/a.zip")},
                   {"zip_sha256", testsupport::sha256Hex(bytes)}});
        return bytes;
    }

    // A feed for release 9.0, build 9, whose "release_sig" sign() makes from
    // its statement.
    nlohmann::json signedFeed(const std::function<std::string(const std::string& statement)>& sign) {
        // The digest is over a word, not over an archive. That is enough, as the rows using this
        // feed answer Later and don't get as far as the download.
        nlohmann::json feed = {{"version", "9.0"},
                               {"build", 9},
                               {"url", "https://example.org/r"},
                               {"zip_url", server.url("/a.zip")},
                               {"zip_sha256", testsupport::sha256Hex("archive")},
                               {"notes_en", "Faster."}};
        // The statement is taken from the feed while it has no signature, and sign() decides what
        // goes in: the maker's signature, a stranger's, one over altered text, or junk. The feed
        // above must decode as a release, since the result is dereferenced unchecked.
        feed["release_sig"] = sign(update::releaseStatement(*update::decodeRelease(feed.dump())));
        return feed;
    }

    // The feed with the maker's signature added, as the release tool adds
    // it; a feed that is no release, or already carries a signature, as it
    // is.
    nlohmann::json signedByMaker(nlohmann::json feed) {
        // The feed comes in by value, so the caller's copy stays unsigned: a test can change it,
        // serve it again and get a signature that fits. A feed that already has a release_sig
        // passes through untouched, which is how wrong signatures reach the updater.
        const auto release = update::decodeRelease(feed.dump());
        if (release && !feed.contains("release_sig"))
            feed["release_sig"] = maker.signBase64(update::releaseStatement(*release));
        return feed;
    }

    // Serves the feed signed by the maker (signedByMaker()).
    void serveFeed(const nlohmann::json& feed, HttpsServer* host = nullptr) {
        (host ? host : &server)->serve("/latest.json", signedByMaker(feed).dump());
    }

    // Waits until the updater has settled: the install started, or it gave
    // up and its work folders are gone.
    void settle(update::Updater& u) {
        // A good release ends with an install job after one alert; a refused one shows a second
        // alert. That alert alone would be too early a sign, as the work folder may still be on
        // its way out. A timeout here leaves settle() but not the test, which goes on to its own
        // checks.
        ASSERT_TRUE(waitFor(
            [&] {
                return !installs.empty() ||
                       (ui.alerts.size() >= 2 && !u.installing() && !u.promptOpen() && namesIn(workRoot).empty());
            },
            60s))
            << "the update never settled";
    }

    // Two hosts with separate authorities. makeUpdater() trusts that of server, so whatever other
    // serves stands behind an untrusted certificate.
    HttpsServer server, other;
    // The maker's key is the one built into the updater. The stranger's is just as well formed, so
    // a refusal of what it signs is down to whose key it is.
    testsupport::SigningKey maker, stranger;
    std::string keyId;
    // Has to stay above opt and workRoot, whose initialisers read it: members are initialised in
    // the order they are declared, and root in turn needs opt.
    testsupport::TempDir dir;
    // The parent of the program folder. The staged copy and the backup get their places here, so
    // listing it shows whether an update left anything behind.
    const std::string opt = dir / "opt";
    const std::string root = opt + "/noravi";
    const std::string workRoot = dir / "tmp";
    std::string runningTree;
    std::unique_ptr<platform::Defaults> ud = platform::makeMemoryDefaults();
    // Stands still, so the times the updater stores can be compared exactly.
    platform::ManualClock clock{1.7e9};
    FakeUi ui;
    bool installerStarts = true;
    std::vector<update::InstallJob> installs;
};

// ---- The check -----------------------------------------------------------------

TEST_F(UpdaterTest, ChecksSayWhatTheFeedAnswered) {
    // One answer at /latest.json and what is said about it. Where automaticSpeaks is false, the
    // automatic check has to stay silent, whether the copy is up to date or the check failed.
    struct Row {
        const char* what;
        std::function<void(UpdaterTest&)> publish;
        std::string userMessage;       // the alert after a check by the user
        bool automaticSpeaks = false;  // whether an automatic check shows it too
    };
    // Has no build, which a feed may leave out; an equal version then means up to date.
    const nlohmann::json base = {{"version", "1.0.0"}, {"url", "https://example.org/r"}};
    // Members in extra replace those of base and the others stay, so a row keeps the release page
    // without naming it.
    auto with = [&](nlohmann::json extra) {
        nlohmann::json feed = base;
        feed.update(extra);
        return feed;
    };
    // The running copy is 1.0.0, build 1. Version goes before build: 0.9.9 with build 99 is no
    // update. Between equal versions the build decides: 2 is an update, 1 is not.
    const Row rows[] = {
        {"same version", [&](UpdaterTest& t) { t.serveFeed(base); }, "noravi 1.0.0 is up to date."},
        {"older version", [&](UpdaterTest& t) { t.serveFeed(with({{"version", "0.9.9"}, {"build", 99}})); },
         "noravi 1.0.0 is up to date."},
        {"same version, same build", [&](UpdaterTest& t) { t.serveFeed(with({{"build", 1}})); },
         "noravi 1.0.0 is up to date."},
        {"same version, larger build", [&](UpdaterTest& t) { t.serveFeed(with({{"build", 2}})); },
         "noravi 1.0.0 is available", true},
        {"newer version", [&](UpdaterTest& t) { t.serveFeed(with({{"version", "1.10"}})); }, "noravi 1.10 is available",
         true},
        {"feed missing", [](UpdaterTest&) {}, "Couldn't check for updates right now."},
        {"feed not JSON", [](UpdaterTest& t) { t.server.serve("/latest.json", "<html>"); },
         "Couldn't check for updates right now."},
        {"feed without url", [](UpdaterTest& t) { t.server.serve("/latest.json", R"({"version":"9"})"); },
         "Couldn't check for updates right now."},
        {"build as a string", [&](UpdaterTest& t) { t.serveFeed(with({{"version", "9"}, {"build", "3"}})); },
         "Couldn't check for updates right now."},
        {"server error", [](UpdaterTest& t) { t.server.serve("/latest.json", "{}", 500); },
         "Couldn't check for updates right now."},
        {"redirected within https",
         [&](UpdaterTest& t) {
             // The target of the redirect is signed by hand, as serveFeed() writes to
             // /latest.json, the path that has to redirect here.
             t.server.redirect("/latest.json", "/feeds/latest.json", 301);
             t.server.serve("/feeds/latest.json", t.signedByMaker(base).dump());
         },
         "noravi 1.0.0 is up to date."},
        {"redirected to http",
         [&](UpdaterTest& t) { t.server.redirect("/latest.json", "http://127.0.0.1:9/latest.json"); },
         "Couldn't check for updates right now."},
        {"redirected in a loop", [&](UpdaterTest& t) { t.server.redirect("/latest.json", "/latest.json"); },
         "Couldn't check for updates right now."},
        {"feed larger than any feed", [&](UpdaterTest& t) { t.serveFeed(with({{"notes_en", std::string(2 << 20, 'x')}})); },
         "Couldn't check for updates right now."},
        // The version is the offer's title: only digits and dots.
        {"a version with a line break and a direction override",
         [&](UpdaterTest& t) { t.serveFeed(with({{"version", "9.0\n\u202Eetadpu eerf a"}})); },
         "Couldn't check for updates right now."},
        {"a version with a letter", [&](UpdaterTest& t) { t.serveFeed(with({{"version", "v9.0"}})); },
         "Couldn't check for updates right now."},
        {"a version longer than any", [&](UpdaterTest& t) { t.serveFeed(with({{"version", "9." + std::string(40, '1')}})); },
         "Couldn't check for updates right now."},
        // The signature covers all the offer shows or uses, all in the feed:
        // one that fails means the feed is not the maker's.
        {"a signed release", [&](UpdaterTest& t) { t.serveFeed(t.signedFeed([&](auto& s) { return t.maker.signBase64(s); })); },
         "noravi 9.0 is available", true},
        {"a junk signature", [&](UpdaterTest& t) { t.serveFeed(t.signedFeed([](auto&) { return std::string("c2ln"); })); },
         "Couldn't check for updates right now."},
        {"signed by another key",
         [&](UpdaterTest& t) { t.serveFeed(t.signedFeed([&](auto& s) { return t.stranger.signBase64(s); })); },
         "Couldn't check for updates right now."},
        {"a signature over another build",
         [&](UpdaterTest& t) {
             t.serveFeed(t.signedFeed([&](const std::string& s) {
                 std::string changed = s;
                 // Nine characters replace nine, so the build is all that differs: the maker signs
                 // build 8 and the feed says 9. If the statement ever stops containing this text,
                 // find() returns npos and replace() throws, so the row can't pass with an
                 // unchanged statement.
                 changed.replace(changed.find("build 1:9"), 9, "build 1:8");
                 return t.maker.signBase64(changed);
             }));
         },
         "Couldn't check for updates right now."},
        // With a key trusted, a feed without its signature is not the
        // maker's, whatever else it carries.
        {"no signature", [&](UpdaterTest& t) { t.server.serve("/latest.json", with({{"version", "9.0"}}).dump()); },
         "Couldn't check for updates right now."},
        {"a signature of another member",
         [&](UpdaterTest& t) {
             nlohmann::json feed = t.signedFeed([&](auto& s) { return t.maker.signBase64(s); });
             // The signature is sound but stands under the wrong name. The feed is then served
             // directly, because serveFeed() would see no release_sig and add a good one.
             feed["zip_sig"] = feed["release_sig"];
             feed.erase("release_sig");
             t.server.serve("/latest.json", feed.dump());
         },
         "Couldn't check for updates right now."},
        {"signed notes changed",
         [&](UpdaterTest& t) {
             nlohmann::json feed = t.signedFeed([&](auto& s) { return t.maker.signBase64(s); });
             // Changed after signing. serveFeed() keeps the signature that is there, so the
             // statement worked out from the feed no longer matches the signed one.
             feed["notes_en"] = "Your licence expired. Call us.";
             t.serveFeed(feed);
         },
         "Couldn't check for updates right now."},
    };
    for (const auto& row : rows) {
        for (bool user : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (user ? ", by the user" : ", automatic"));
            ui = FakeUi();
            // Turning the offer down ends the row at the alert, with no page opened and no
            // download begun.
            ui.answer = [](const UpdaterUi::Alert&) { return 1; };  // "Later"
            // Clears the answer of the row before. The row with the missing feed publishes nothing
            // and relies on this 404.
            server.serve("/latest.json", "", 404);
            row.publish(*this);
            auto updater = makeUpdater();
            updater->check(user);
            // The request counts as under way as soon as check() returns. Without this, the wait
            // below would be met at once by a check that had not begun.
            ASSERT_TRUE(updater->inFlight());
            ASSERT_TRUE(waitFor([&] { return !updater->inFlight(); }, 30s));
            // The button press comes a loop turn after the alert, so the prompt may still be open
            // when the request is over.
            waitFor([&] { return !updater->promptOpen(); }, 5s);
            if (user || row.automaticSpeaks) {
                ASSERT_EQ(ui.alerts.size(), 1u);
                EXPECT_EQ(ui.alerts[0].message, row.userMessage);
            } else {
                EXPECT_TRUE(ui.alerts.empty());
            }
            // The feed is asked for under the program's name and the running version.
            EXPECT_EQ(server.lastUserAgent(), "noravi/1.0.0");
        }
    }
}

// A build without a release key installs nothing: it only points to the
// release page, and takes the feed as it comes. A key that is set but no key
// confirms no feed.
TEST_F(UpdaterTest, WithoutAKeyAFeedIsTakenAsItComesAndOnlyItsPageOffered) {
    // Served directly, since serveFeed() would add the maker's signature.
    server.serve("/latest.json", nlohmann::json{{"version", "9.0"}, {"url", "https://example.org/r"}}.dump());
    auto updater = makeUpdater([](update::Updater::Setup& s) { s.builtInKey.clear(); });
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight() && !updater->promptOpen(); }, 30s));
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].message, "noravi 9.0 is available");
    // Without a key there is no Update & Relaunch. The default answer presses Download Update,
    // which opens the release page.
    EXPECT_EQ(ui.alerts[0].buttons, (std::vector<std::string>{"Download Update", "Later"}));
    EXPECT_EQ(ui.opened, std::vector<std::string>{"https://example.org/r"});

    ui = FakeUi();
    // A stored key takes the place of the built-in one even when it is unusable. makeUpdater()
    // still builds in the maker's key and the feed is signed with it, so falling back to that key
    // would show an offer here.
    ud->set(update::kTrustedKeyKey, "not a key");
    serveFeed({{"version", "9.0"}, {"url", "https://example.org/r"}});
    updater = makeUpdater();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight() && !updater->promptOpen(); }, 30s));
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].message, "Couldn't check for updates right now.");
}

TEST_F(UpdaterTest, AFeedBehindAnUntrustedCertificateIsNeverRead) {
    // The other server's authority is not the one this updater trusts.
    serveFeed({{"version", "9.0"}, {"url", "https://example.org/r"}}, &other);
    // The feed itself is sound and signed by the maker, and the authority trusted is still that of
    // server. The certificate is thus the one thing wrong.
    auto updater = makeUpdater([&](update::Updater::Setup& s) { s.endpoint = other.url("/latest.json"); });
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !ui.alerts.empty(); }, 30s));
    EXPECT_EQ(ui.alerts[0].message, "Couldn't check for updates right now.");
    // A failed connection is put to the user as a matter of the network.
    EXPECT_EQ(ui.alerts[0].body, "Please check your internet connection and try again.");
}

TEST_F(UpdaterTest, TheAutomaticCheckRunsOnceADayAndStoresItsTimeFirst) {
    serveFeed({{"version", "1.0.0"}, {"url", "https://example.org/r"}});
    const double now = clock.now();
    struct Row {
        const char* what;
        // The stored time of the last check, in seconds like the clock; empty if there was none.
        std::optional<double> last;
        bool asks;
    };
    const Row rows[] = {
        {"never checked", std::nullopt, true},
        {"a second short of a day", now - 86399, false},
        {"exactly a day", now - 86400, true},
        {"an hour ago", now - 3600, false},
        // A clock that was once set wrong must not hold off checks for years.
        {"in the future", now + 3 * 86400.0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The row before may have left a time, its own or one the check stored.
        ud->remove(update::kLastCheckKey);
        if (row.last)
            ud->set(update::kLastCheckKey, *row.last);
        const int before = server.hits("/latest.json");
        auto updater = makeUpdater();
        updater->checkIfDue();
        EXPECT_EQ(updater->inFlight(), row.asks);
        // Read before the main loop turns, so checkIfDue() itself stored the time, ahead of the
        // server's answer; a check that then fails still counts for the day. A time in the future
        // is replaced by now in the same way. The row without a last time asks, so *row.last is
        // not read for it.
        EXPECT_EQ(ud->get(update::kLastCheckKey), row.asks ? nlohmann::json(now) : nlohmann::json(*row.last));
        ASSERT_TRUE(waitFor([&] { return !updater->inFlight(); }, 30s));
        // The server counts over all rows, so the difference is what tells whether this one asked.
        EXPECT_EQ(server.hits("/latest.json") - before, row.asks ? 1 : 0);
    }
    EXPECT_TRUE(ui.alerts.empty()) << "an automatic check that finds nothing stays silent";
}

TEST_F(UpdaterTest, AChecksWhileAnotherIsUnderWayOnlyBringTheProgramForward) {
    serveFeed({{"version", "2.0"}, {"url", "https://example.org/r"}});
    auto updater = makeUpdater();
    // Three calls before the loop turns: the first starts the request and the other two find it
    // under way, hence the single hit below.
    updater->check(true);
    updater->check(true);
    updater->check(false);
    // Early enough, as no alert can come before the loop spins. The offer then stays open for the
    // second half of the test.
    ui.holdAlerts = true;
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight(); }, 30s));
    EXPECT_EQ(server.hits("/latest.json"), 1);
    ASSERT_EQ(ui.alerts.size(), 1u);
    ASSERT_TRUE(updater->promptOpen());
    const int activations = ui.activations;
    // With the offer open, a check by the user brings the program forward once and starts nothing.
    updater->check(true);
    EXPECT_FALSE(updater->inFlight()) << "no request while the offer is open";
    EXPECT_EQ(ui.activations, activations + 1);
    // An automatic check in the same state does not even do that: the count stays where it was.
    updater->check(false);
    EXPECT_EQ(ui.activations, activations + 1);
    EXPECT_EQ(ui.alerts.size(), 1u);
}

TEST_F(UpdaterTest, TheOfferShowsTheNotesOfTheLanguageAndWaitsForModalWindowsOnlyWhenAutomatic) {
    // Returns the alert a check ends with, or nothing if it showed none. The alert is left open,
    // so no page is opened and no button pressed. That is also why each call builds an updater of
    // its own: the last one would still have its prompt up.
    auto offer = [&](nlohmann::json feed, bool user) -> std::optional<UpdaterUi::Alert> {
        ui = FakeUi();
        ui.holdAlerts = true;
        serveFeed(feed);
        auto updater = makeUpdater();
        updater->check(user);
        waitFor([&] { return !updater->inFlight(); }, 30s);
        if (ui.alerts.empty())
            return std::nullopt;
        return ui.alerts[0];
    };
    // White space around the notes is trimmed: the body below starts with "Faster." followed by
    // one blank line and the version line.
    nlohmann::json feed = {{"version", "2.0"}, {"url", "https://example.org/r"}, {"notes_en", "  Faster.\n"},
                           {"notes_zh", "更快。"}};
    auto a = offer(feed, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->message, "noravi 2.0 is available");
    EXPECT_EQ(a->body, "Faster.\n\nYou are currently on version 1.0.0.");
    EXPECT_EQ(a->buttons, (std::vector<std::string>{"Download Update", "Later"}));

    ::setenv("OQ_LANG", "zh", 1);
    a = offer(feed, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->message, "noravi 2.0 已发布");
    EXPECT_EQ(a->body, "更快。\n\n当前版本为 1.0.0。");
    EXPECT_EQ(a->buttons, (std::vector<std::string>{"前往下载", "稍后"}));
    // The English notes are still in the feed, yet the Chinese offer shows just its version line.
    feed.erase("notes_zh");
    a = offer(feed, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "当前版本为 1.0.0。") << "no notes from the other language";
    ::setenv("OQ_LANG", "en", 1);

    // Trims to nothing, and the blank line between notes and version line goes with it.
    feed["notes_en"] = " \n\t ";
    a = offer(feed, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "You are currently on version 1.0.0.");

    // Notes as long as a feed may be are cut to what an alert can show, and
    // lose what could change what they say.
    feed["notes_en"] = "Fixes\u202E\u0007 " + std::string(900 << 10, 'x');
    a = offer(feed, true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->body.starts_with("Fixes xxx")) << a->body.substr(0, 20);
    // The ellipsis marks the cut, and the version line is added after it, so long notes can't push
    // it out. The size checked next is in bytes, of which the ellipsis takes three.
    EXPECT_TRUE(a->body.ends_with("…\n\nYou are currently on version 1.0.0.")) << a->body.size();
    EXPECT_LT(a->body.size(), 3200u);

    // A release page that is not https is never opened: no offer at all.
    a = offer({{"version", "2.0"}, {"url", "http://example.org/r"}}, true);
    // The check was by the user, and still no alert comes up: the feed is soundly signed, but its
    // page is http.
    EXPECT_FALSE(a);

    // While a modal window is up, only the user's own check interrupts.
    ui = FakeUi();
    ui.modal = true;
    ui.holdAlerts = true;
    serveFeed(feed);
    // One updater makes both checks, so the automatic one that stayed silent must also leave it
    // ready for the next.
    auto updater = makeUpdater();
    updater->check(false);
    waitFor([&] { return !updater->inFlight(); }, 30s);
    EXPECT_TRUE(ui.alerts.empty());
    updater->check(true);
    waitFor([&] { return !updater->inFlight(); }, 30s);
    EXPECT_EQ(ui.alerts.size(), 1u);
}

TEST_F(UpdaterTest, AnUpdateIsInstalledOnlyWhenItCanBeVerifiedAndTheCopyReplaced) {
    const std::string digest = std::string(64, 'a');
    update::Release release;
    release.version = "2.0";
    release.build = 20;
    release.url = "https://example.org/r";
    release.zipUrl = "https://example.org/r.zip";
    release.zipSha256 = digest;
    // Not a real signature, and the complete row gets its plan all the same: installPlan() asks
    // whether there is one. Whether it is right is settled when the feed is read.
    release.releaseSig = "c2ln";
    struct Row {
        const char* what;
        // May alter the release, the updater's setup and the stored defaults, the three things a
        // plan depends on here.
        std::function<void(update::Release&, update::Updater::Setup&, platform::Defaults&)> change;
        bool plan;
    };
    const Row rows[] = {
        {"complete", [](auto&, auto&, auto&) {}, true},
        {"digest in capitals with white space",
         [&](update::Release& r, auto&, auto&) { r.zipSha256 = " " + std::string(64, 'A') + "\n"; }, true},
        {"archive over http", [](update::Release& r, auto&, auto&) { r.zipUrl = "http://example.org/r.zip"; }, false},
        {"no archive", [](update::Release& r, auto&, auto&) { r.zipUrl.reset(); }, false},
        {"63 digits", [&](update::Release& r, auto&, auto&) { r.zipSha256 = digest.substr(1); }, false},
        {"65 digits", [&](update::Release& r, auto&, auto&) { r.zipSha256 = digest + "a"; }, false},
        {"a letter after f", [&](update::Release& r, auto&, auto&) { r.zipSha256 = "g" + digest.substr(1); }, false},
        {"no signature", [](update::Release& r, auto&, auto&) { r.releaseSig.reset(); }, false},
        {"no build number", [](update::Release& r, auto&, auto&) { r.build.reset(); }, false},
        {"no key built in and none set", [](auto&, update::Updater::Setup& s, auto&) { s.builtInKey.clear(); }, false},
        {"a key set in place of none built in",
         [&](auto&, update::Updater::Setup& s, platform::Defaults& d) {
             // A stored key is enough for a plan even if the program was built without one.
             s.builtInKey.clear();
             d.set(update::kTrustedKeyKey, stranger.publicKeyBase64());
         },
         true},
        {"a set key that is no key",
         [](auto&, auto&, platform::Defaults& d) { d.set(update::kTrustedKeyKey, "not a key"); }, false},
        {"not a program folder (installed by the distribution)",
         [](auto&, update::Updater::Setup& s, auto&) { s.running.reset(); }, false},
        {"a copy that cannot be replaced",
         [](auto&, update::Updater::Setup& s, auto&) { s.writable = [](const fs::path&) { return false; }; },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        update::Release r = release;
        // The defaults outlive the row, so a key set by an earlier one has to go.
        ud->remove(update::kTrustedKeyKey);
        // Runs inside makeUpdater(), before the updater is built. By the time installPlan(r) is
        // called below, r and the defaults hold the row's changes.
        std::function<void(update::Updater::Setup&)> change = [&](update::Updater::Setup& s) {
            row.change(r, s, *ud);
        };
        auto updater = makeUpdater(change);
        const auto plan = updater->installPlan(r);
        ASSERT_EQ(plan.has_value(), row.plan);
        if (plan) {
            // The digest is cleaned up on the way: a space, 64 times A and a line break come out
            // as 64 times a.
            EXPECT_EQ(plan->digest, digest);
            EXPECT_EQ(plan->archiveUrl, "https://example.org/r.zip");
        }
    }
}

// ---- Download, verification and staging ---------------------------------------------

// A release as the maker publishes it, with the changes a row makes.
struct Publication {
    // What goes into the zip, top folder included. The list of files is added after a row has made
    // its changes.
    std::vector<ZipEntry> entries;
    std::optional<std::string> rawArchive;  // bytes served in place of the zip
    std::string version = "1.4.0";
    std::optional<std::int64_t> build = 42;
    // Set before a row's change runs, as rows call host->url() and may put another server in its
    // place.
    HttpsServer* host = nullptr;
    std::string archivePath = "/noravi-1.4.0.zip";
    std::optional<std::string> zipUrl;  // default: the archive on its host
    // Gets the true digest of the archive and returns the one to announce. Unset, the true one is
    // announced.
    std::function<std::string(const std::string& digest)> feedDigest;
    // Caps the download at 512 MiB. What comes out of the archive is limited apart from this, by
    // unpackLimits.
    std::uint64_t maxBytes = 512ull << 20;
    update::UnpackLimits unpackLimits;
    // Put into the program folder after its list of files was made.
    std::vector<ZipEntry> unlisted;
    // Done to the running copy once the offer is up.
    std::function<void()> meanwhile;
};

TEST_F(UpdaterTest, OnlyAVerifiedSoundReleaseIsStagedBesideTheRunningCopy) {
    const std::string newExe = "#!/bin/sh\necho new\n";
    // A sound program folder called top. Its library link points to the file beside it, a link
    // that stays inside and has to survive the unpacking.
    auto bundle = [&](const std::string& top, const std::string& manifestText) {
        return std::vector<ZipEntry>{
            {top + "/", Kind::dir, "", 0755},
            {top + "/bin/", Kind::dir, "", 0755},
            {top + "/bin/noravi", Kind::file, newExe, 0755},
            {top + "/share/noravi/bundle.json", Kind::file, manifestText},
            {top + "/lib/libnoravi.so.1", Kind::file, "code"},
            {top + "/lib/libnoravi.so", Kind::symlink, "libnoravi.so.1"},
            {top + "/share/noravi/web/index.html", Kind::file, "<p>"},
        };
    };
    // Version and build are the defaults of Publication, which go into the feed. The manifest rows
    // change one of version, build and key id, and leave the others right.
    const std::string goodManifest = manifest("1.4.0", 42, keyId);
    // Copies the entry into the function it returns, as the rows run long after the argument is
    // gone.
    auto add = [](ZipEntry e) { return [e](Publication& p) { p.entries.push_back(e); }; };
    // Finds the entry by its exact name, so a folder needs its slash at the end, as in
    // noravi/bin/. A name that matches nothing leaves the archive as it was.
    auto replace = [](const std::string& name, ZipEntry e) {
        return [name, e](Publication& p) {
            for (auto& x : p.entries)
                if (x.name == name)
                    x = e;
        };
    };
    // The rows ask for the exact text, so a bad release also has to be refused for the right
    // reason: one stopped at an earlier or later step shows another message.
    const std::string checksum = "Update verification failed (checksum mismatch).";
    const std::string unpack = "Could not unpack the downloaded update.";
    const std::string missing = "The update package did not contain noravi.";
    const std::string signer = "Update developer signature did not match.";
    const std::string download = "The update archive could not be downloaded.";
    const std::string network = "Please check your internet connection and try again.";
    const std::string outside = "The update package names a file outside its folder.";
    const std::string forbidden =
        "The update package holds an item no program folder may hold (a device, a pipe, a hard link or a set-id file).";
    const std::string tooLarge = "The update package unpacks to more files or more bytes than an update may have.";
    const std::string link = "The update package holds a link that leads out of its folder.";
    const std::string otherRelease = "The update package holds another release than the one announced.";
    const std::string program = "The update package has no noravi program that can run (bin/noravi).";
    const std::string unlisted = "The update package's folder holds files that its list of files does not name.";
    const std::string running = "The folder noravi runs from holds files that are not noravi's, so it is not replaced.";

    struct Row {
        const char* what;
        std::function<void(Publication&)> change;
        std::string message;  // empty: staged and handed to the install
    };
    const Row rows[] = {
        {"as released", [](Publication&) {}, ""},
        {"the program folder under another name",
         [&](Publication& p) { p.entries = bundle("noravi-1.4.0", goodManifest); }, ""},
        {"the archive behind an https redirect",
         [&](Publication& p) {
             p.zipUrl = server.url("/download/latest");
             server.redirect("/download/latest", p.archivePath, 307);
         },
         ""},
        // Modes others could write are not kept (checked below).
        {"files and folders writable by all",
         [&](Publication& p) {
             // Both modes let group and others write. Of 0777 and 0666 alike, the mask 022 used
             // below would leave 022.
             replace("noravi/bin/", {"noravi/bin/", Kind::dir, "", 0777})(p);
             replace("noravi/lib/libnoravi.so.1", {"noravi/lib/libnoravi.so.1", Kind::file, "code", 0666})(p);
         },
         ""},
        // The feed as the maker signed it, the archive another one.
        {"another archive's digest in the feed", [](Publication& p) { p.feedDigest = [](auto&) { return testsupport::sha256Hex("x"); }; },
         checksum},
        {"an entry climbing out with ..", add({"noravi/../../../escaped", Kind::file, "x"}), outside},
        {"an entry with an absolute name", add({"/tmp/noravi-escaped", Kind::file, "x"}), outside},
        {"a file written through a link the archive made",
         [&](Publication& p) {
             // The order matters: the link to the temporary folder comes first, then a file below
             // it. Were the link followed, the file would land in that folder as planted, which is
             // looked for after the run.
             p.entries.push_back({"noravi/lib/out", Kind::symlink, dir.path()});
             p.entries.push_back({"noravi/lib/out/planted", Kind::file, "x"});
         },
         unpack},
        {"not a zip", [](Publication& p) { p.rawArchive = "just some bytes"; }, unpack},
        {"more bytes unpacked than allowed",
         [](Publication& p) {
             // 3 MiB of zeros against a limit of 2 MiB. The limit is on what is unpacked; the
             // download limit stays at 512 MiB, so the archive itself arrives.
             p.entries.push_back({"noravi/share/noravi/zeros", Kind::file, std::string(3 << 20, '\0')});
             p.unpackLimits.maxBytes = 2 << 20;
         },
         tooLarge},
        {"more entries than allowed", [](Publication& p) { p.unpackLimits.maxEntries = 5; }, tooLarge},
        {"a link leading out of the folder", add({"noravi/lib/etc", Kind::symlink, "../../../../../../etc"}), link},
        {"an absolute link", add({"noravi/lib/etc", Kind::symlink, "/etc"}), link},
        {"a link climbing out through another link",
         [&](Publication& p) {
             // Taken as text, share/up/.. shortens to share, which is inside. On disk, share/up
             // leads to the program folder and the .. after it to that folder's parent, so the
             // links have to be followed to see it.
             p.entries.push_back({"noravi/share/up", Kind::symlink, ".."});
             p.entries.push_back({"noravi/escape", Kind::symlink, "share/up/.."});
         },
         link},
        // Inside while unpacked, but not once the folder is called noravi
        // beside the running copy.
        {"a link back in through the folder's name",
         [&](Publication& p) {
             p.entries = bundle("noravi-1.4.0", goodManifest);
             // From lib, ../.. is the parent of the program folder, and the target comes back in
             // by the name noravi-1.4.0. Under the name noravi, the installed folder would hold a
             // dead link.
             p.entries.push_back({"noravi-1.4.0/lib/web", Kind::symlink, "../../noravi-1.4.0/share/noravi/web"});
         },
         link},
        {"a link back in through a link and the folder's name",
         [&](Publication& p) {
             p.entries = bundle("noravi-1.4.0", goodManifest);
             p.entries.push_back({"noravi-1.4.0/share/up", Kind::symlink, ".."});
             // As text this shortens to share/noravi-1.4.0/share and seems to stay inside.
             // Followed, share/up is the program folder, the .. after it leaves the folder, and
             // noravi-1.4.0 leads back in by a name that won't last.
             p.entries.push_back({"noravi-1.4.0/lib/web", Kind::symlink, "../share/up/../noravi-1.4.0/share"});
         },
         link},
        {"a set-user-id program", replace("noravi/bin/noravi", {"noravi/bin/noravi", Kind::file, newExe, 04755}),
         forbidden},
        {"the program not executable", replace("noravi/bin/noravi", {"noravi/bin/noravi", Kind::file, newExe, 0644}),
         program},
        {"the program a link", replace("noravi/bin/noravi", {"noravi/bin/noravi", Kind::symlink, "../lib/libnoravi.so.1"}),
         program},
        {"a file its list does not name",
         [](Publication& p) { p.unlisted.push_back({"noravi/lib/extra.so", Kind::file, "x"}); }, unlisted},
        {"the manifest of another version",
         replace("noravi/share/noravi/bundle.json",
                 {"noravi/share/noravi/bundle.json", Kind::file, manifest("1.3.0", 42, keyId)}),
         otherRelease},
        {"the manifest of another build",
         replace("noravi/share/noravi/bundle.json",
                 {"noravi/share/noravi/bundle.json", Kind::file, manifest("1.4.0", 41, keyId)}),
         otherRelease},
        {"the manifest naming another key",
         [&](Publication& p) {
             // Version and build are right, so the key id is what the refusal rests on.
             replace("noravi/share/noravi/bundle.json",
                     {"noravi/share/noravi/bundle.json", Kind::file,
                      manifest("1.4.0", 42, *update::keyIdOf(stranger.publicKeyBase64()))})(p);
         },
         signer},
        {"no program folder", [](Publication& p) { p.entries = {{"readme.txt", Kind::file, "hello"}}; }, missing},
        // Something put into the program's folder after the offer: the
        // folder is no longer noravi's alone.
        {"the running folder holding another file by now",
         [&](Publication& p) {
             // Runs once the offer is up, when the folder still passed as noravi's alone. The
             // refusal shows that it is looked at again before it would be replaced.
             p.meanwhile = [&] { ASSERT_TRUE(testsupport::writeFile(root + "/share/notes/mine.md", "# mine")); };
         },
         running},
        {"the archive missing", [](Publication& p) { p.zipUrl = p.host->url("/gone.zip"); }, download},
        {"the archive redirected to http",
         [&](Publication& p) {
             // The address in the feed is https and so passes for the offer; the step to http is
             // refused during the download.
             p.zipUrl = server.url("/download/latest");
             server.redirect("/download/latest", "http://127.0.0.1:9" + p.archivePath);
         },
         download},
        {"an archive larger than allowed", [](Publication& p) { p.maxBytes = 100; }, download},
        {"the archive behind an untrusted certificate", [&](Publication& p) { p.host = &other; }, network},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ui = FakeUi();
        installs.clear();
        Publication p;
        p.entries = bundle("noravi", goodManifest);
        p.host = &server;
        row.change(p);
        // Raw bytes, and an archive whose first entry has no folder, get no list. Otherwise the
        // top folder is what stands before the first slash: noravi-1.4.0/ gives noravi-1.4.0.
        // Coming after the row's change, the list covers what the row added.
        if (!p.rawArchive && !p.entries.empty() && p.entries[0].name.find('/') != std::string::npos) {
            const std::string top = p.entries[0].name.substr(0, p.entries[0].name.find('/'));
            p.entries = testsupport::withFileList(p.entries, top);
        }
        // Added after the list was made, which is the whole point of these entries.
        p.entries.insert(p.entries.end(), p.unlisted.begin(), p.unlisted.end());
        const std::string archive = dir / "published.zip";
        fs::remove(archive);
        if (p.rawArchive)
            ASSERT_TRUE(testsupport::writeFile(archive, *p.rawArchive));
        else
            ASSERT_TRUE(testsupport::writeZip(archive, p.entries));
        std::string bytes;
        ASSERT_TRUE(testsupport::readFile(archive, bytes));
        p.host->serve(p.archivePath, bytes);
        // The digest is taken from the finished archive, so the damage a row does inside the zip
        // is not caught as a checksum mismatch but has to be found later.
        const std::string digest = p.feedDigest ? p.feedDigest(testsupport::sha256Hex(bytes)) : testsupport::sha256Hex(bytes);
        nlohmann::json feed = {{"version", p.version},
                               {"url", "https://example.org/releases/1.4.0"},
                               {"zip_url", p.zipUrl.value_or(p.host->url(p.archivePath))},
                               {"zip_sha256", digest}};
        if (p.build)
            feed["build"] = *p.build;
        // Signs the feed as it now stands, wrong digest included, so the feed is accepted and the
        // fault shows during the install.
        serveFeed(feed);

        auto updater = makeUpdater([&](update::Updater::Setup& s) {
            s.archiveLimits.maxBytes = p.maxBytes;
            s.unpackLimits = p.unpackLimits;
        });
        // Kept because a row with a meanwhile puts another snapshot in its place.
        const std::string before = runningTree;
        if (p.meanwhile)
            ui.answer = [&](const UpdaterUi::Alert&) {
                p.meanwhile();
                runningTree = treeOf(root);
                return 0;
            };
        // An automatic check, as a newer version is offered by it as well.
        updater->check(false);
        settle(*updater);

        ASSERT_FALSE(ui.alerts.empty());
        EXPECT_EQ(ui.alerts[0].message, "noravi 1.4.0 is available");
        // Also holds for the rows that fail: nothing in their feeds gives the fault away, so the
        // full update is offered.
        EXPECT_EQ(ui.alerts[0].buttons, (std::vector<std::string>{"Update & Relaunch", "Later"}));
        EXPECT_EQ(ui.progressLabel, "Downloading and verifying noravi 1.4.0…");
        EXPECT_FALSE(ui.progressOpen);
        // Holds for a staged update too, since the recorded job is not carried out.
        EXPECT_EQ(treeOf(root), runningTree) << "the running copy is never touched";
        // The places where the entries with .., through the link, and with an absolute name are
        // looked for. A refusal that came after writing them would be caught here.
        EXPECT_FALSE(fs::exists(dir / "escaped") || fs::exists(dir / "planted") || fs::exists("/tmp/noravi-escaped"));
        // A hidden name beside the running copy, whatever the archive calls its folder: the row
        // with noravi-1.4.0 ends up here as well.
        const std::string staged = opt + "/.noravi-new-" + std::to_string(kPid);
        if (row.message.empty()) {
            ASSERT_EQ(installs.size(), 1u);
            EXPECT_EQ(ui.alerts.size(), 1u);
            const auto& s = installs[0];
            EXPECT_EQ(s.target, root);
            EXPECT_EQ(s.staged, staged);
            EXPECT_EQ(s.backup, opt + "/.noravi-bak-" + std::to_string(kPid));
            // Each download works in a folder of its own below workRoot.
            EXPECT_EQ(fs::path(s.workDir).parent_path(), workRoot);
            EXPECT_TRUE(fs::is_directory(s.workDir)) << "left for the install to remove";
            EXPECT_EQ(testsupport::fileOrMissing(staged + "/bin/noravi"), newExe);
            EXPECT_TRUE(::access((staged + "/bin/noravi").c_str(), X_OK) == 0);
            EXPECT_EQ(fs::read_symlink(staged + "/lib/libnoravi.so"), "libnoravi.so.1");
            for (const auto& e : fs::recursive_directory_iterator(staged)) {
                struct stat st {};
                // lstat() looks at the link and not at its target. Links are then passed over
                // because their own mode bits, 0777 on Linux, say nothing about who may change
                // them.
                ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
                if (!S_ISLNK(st.st_mode)) {
                    EXPECT_EQ(st.st_mode & 022, 0u) << e.path() << " may be changed by others";
                }
            }
            // Once the job is handed over, the updater stays in this state; the program is
            // expected to be replaced from here on.
            EXPECT_TRUE(updater->installing());
            // The fake installer leaves both folders. The next row uses the same staged name, as
            // the pid is fixed, and expects to find nothing beside the running copy.
            fs::remove_all(staged);
            fs::remove_all(s.workDir);
        } else {
            EXPECT_TRUE(installs.empty());
            ASSERT_EQ(ui.alerts.size(), 2u);
            EXPECT_EQ(ui.alerts[1].message, "Couldn't install the update automatically.");
            EXPECT_EQ(ui.alerts[1].body, row.message);
            EXPECT_EQ(ui.alerts[1].buttons, (std::vector<std::string>{"Download Manually", "OK"}));
            // The default answer presses Download Manually, so the user still gets to the release
            // page.
            EXPECT_EQ(ui.opened, std::vector<std::string>{"https://example.org/releases/1.4.0"});
            EXPECT_FALSE(updater->installing());
            EXPECT_EQ(namesIn(opt), std::vector<std::string>{"noravi"}) << "nothing left beside the running copy";
            EXPECT_TRUE(namesIn(workRoot).empty()) << "the work folder is removed";
        }
        if (p.meanwhile) {
            // Takes the added file out again and goes back to the first snapshot, or the rows
            // after this one would find a folder shared with others.
            fs::remove_all(root + "/share/notes");
            runningTree = before;
        }
    }
}

TEST_F(UpdaterTest, AnArchiveOverHttpIsNeverDownloadedOnlyItsPageOffered) {
    serveFeed({{"version", "1.4.0"},
               {"url", "https://example.org/releases/1.4.0"},
               {"zip_url", "http://127.0.0.1:9/noravi.zip"},
               {"zip_sha256", std::string(64, 'a')}});
    auto updater = makeUpdater();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight() && !updater->promptOpen(); }, 30s));
    ASSERT_EQ(ui.alerts.size(), 1u);
    // The signed feed is accepted, but an archive that isn't https gives no plan, so the offer
    // falls back to the release page.
    EXPECT_EQ(ui.alerts[0].buttons, (std::vector<std::string>{"Download Update", "Later"}));
    EXPECT_EQ(ui.opened, std::vector<std::string>{"https://example.org/releases/1.4.0"});
    EXPECT_FALSE(updater->installing());
    EXPECT_TRUE(namesIn(workRoot).empty());
}

TEST_F(UpdaterTest, AnInstallThatCannotStartRemovesTheStagedCopyAndSaysSo) {
    publishRelease();
    installerStarts = false;
    auto updater = makeUpdater();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return ui.alerts.size() == 2 && !updater->promptOpen(); }, 60s));
    // The job was handed over before it failed, so it is recorded like any other.
    EXPECT_EQ(installs.size(), 1u);
    EXPECT_EQ(ui.alerts[1].body, "Could not launch the update installer.");
    EXPECT_FALSE(updater->installing());
    // One name left in opt is the running copy: the staged folder is gone.
    ASSERT_TRUE(waitFor([&] { return namesIn(workRoot).empty() && namesIn(opt).size() == 1; }, 30s));
    EXPECT_EQ(treeOf(root), runningTree);
}

TEST_F(UpdaterTest, ACheckDuringTheDownloadOnlyBringsItsProgressForward) {
    publishRelease();
    // Keeps the archive's answer back, so the updater stays in the middle of its download until
    // release().
    server.hold("/a.zip");
    auto updater = makeUpdater();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return server.hits("/a.zip") == 1; }, 30s));
    EXPECT_TRUE(updater->installing());
    EXPECT_TRUE(ui.progressOpen);
    const int activations = ui.activations;
    // The check by the user raises the progress window and brings the program forward. The
    // automatic one after it does neither, so both counts go up by one.
    updater->check(true);
    updater->check(false);
    EXPECT_FALSE(updater->inFlight());
    EXPECT_EQ(ui.raised, 1);
    EXPECT_EQ(ui.activations, activations + 1);
    server.release();
    ASSERT_TRUE(waitFor([&] { return !installs.empty(); }, 60s));
    // The checks made during the download sent no request for the feed.
    EXPECT_EQ(server.hits("/latest.json"), 1);
    EXPECT_FALSE(ui.progressOpen);
    EXPECT_EQ(ui.alerts.size(), 1u);
}

// The issue's ~/.local: noravi installed into a prefix that holds other
// programs and the user's files. Replacing the folder would take them along.
TEST_F(UpdaterTest, AFolderSharedWithOthersIsOfferedOnlyTheDownloadAndNothingIsRemoved) {
    ASSERT_TRUE(testsupport::writeFile(root + "/share/Trash/files/draft.md", "# draft"));
    ASSERT_TRUE(testsupport::writeFile(root + "/bin/other-program", "#!/bin/sh\n"));
    // Taken again with the two foreign files in it, as these must be there at the end.
    runningTree = treeOf(root);
    publishRelease();
    auto updater = makeUpdater();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight() && !updater->promptOpen() && !ui.alerts.empty(); }, 30s));
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].buttons, (std::vector<std::string>{"Download Update", "Later"}));
    EXPECT_EQ(ui.opened, std::vector<std::string>{"https://example.org/r"});
    EXPECT_FALSE(updater->installing());
    // The release is complete and soundly signed. The folder alone rules the install out, and it
    // does so before anything is downloaded.
    EXPECT_EQ(server.hits("/a.zip"), 0);
    EXPECT_EQ(treeOf(root), runningTree);
    EXPECT_EQ(namesIn(opt), std::vector<std::string>{"noravi"});
}

// A server that sends a byte now and then keeps a connection from ever
// falling silent: the feed has a deadline for the whole of it, the archive a
// least rate.
TEST_F(UpdaterTest, ATrickleEndsTheFeedAtItsDeadlineAndTheArchiveBelowItsRate) {
    server.trickle("/latest.json", nlohmann::json{{"version", "9.0"}, {"url", "https://example.org/r"}}.dump(), 0.5);
    auto updater = makeUpdater([](update::Updater::Setup& s) { s.feedLimits.deadlineSeconds = 2; });
    const auto start = std::chrono::steady_clock::now();
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return !updater->inFlight(); }, 60s)) << "the feed request never ended";
    // The request has to last the two seconds it was given, so it did not end for some quicker
    // reason.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    waitFor([&] { return !ui.alerts.empty(); }, 5s);
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].message, "Couldn't check for updates right now.");

    ui = FakeUi();
    // The argument is worked out first: publishRelease() serves the whole archive and a new feed,
    // then trickle() takes over the path of the archive. The other way round, the archive would
    // arrive at full speed.
    server.trickle("/a.zip", publishRelease(), 0.2);
    updater = makeUpdater([](update::Updater::Setup& s) {
        // Fewer than 1000 bytes within a second count as too slow, so the download ends while
        // bytes are still coming in.
        s.archiveLimits.minBytes = 1000;
        s.archiveLimits.windowSeconds = 1;
    });
    updater->check(true);
    ASSERT_TRUE(waitFor([&] { return ui.alerts.size() == 2 && !updater->installing(); }, 60s))
        << "the download never ended";
    EXPECT_EQ(ui.alerts[1].message, "Couldn't install the update automatically.");
    // Put down to the connection, unlike an archive that is missing or too large, which has a
    // message of its own.
    EXPECT_EQ(ui.alerts[1].body, "Please check your internet connection and try again.");
    EXPECT_TRUE(waitFor([&] { return namesIn(workRoot).empty(); }, 30s)) << "the work folder is removed";
    EXPECT_TRUE(installs.empty());
}

TEST_F(UpdaterTest, CancelOrQuitDuringTheDownloadRemovesItsWorkFolder) {
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "Cancel");
        ui = FakeUi();
        publishRelease();
        server.hold("/a.zip");
        // The server lives through both rounds, so this round's request is told by the count going
        // up.
        const int hits = server.hits("/a.zip");
        auto updater = makeUpdater();
        updater->check(true);
        ASSERT_TRUE(waitFor([&] { return server.hits("/a.zip") == hits + 1; }, 30s));
        ASSERT_TRUE(ui.progressOpen && ui.cancel);
        // The work folder exists as soon as the download runs, so its absence later means that it
        // was removed.
        ASSERT_EQ(namesIn(workRoot).size(), 1u);
        if (quit) {
            // Checked without spinning the main loop: when the program quits, nothing runs
            // afterwards, so abandon() must have removed the folder by the time it returns.
            updater->abandon();
            EXPECT_TRUE(namesIn(workRoot).empty()) << "removed before the program ends";
        } else {
            ui.cancel();
            // The window closes at once, while the download and its folder may take a little
            // longer to go.
            EXPECT_FALSE(ui.progressOpen);
            ASSERT_TRUE(waitFor([&] { return !updater->installing() && namesIn(workRoot).empty(); }, 30s));
        }
        // Lets the held answer go after the download was given up, to show that a late reply
        // brings nothing back.
        server.release();
        EXPECT_FALSE(updater->installing());
        // Nothing more is said, nothing staged, nothing installed.
        EXPECT_EQ(ui.alerts.size(), 1u);
        EXPECT_TRUE(installs.empty());
        EXPECT_EQ(namesIn(opt), std::vector<std::string>{"noravi"});
        EXPECT_EQ(treeOf(root), runningTree);
        // Checking again offers the update again.
        updater->check(true);
        // The same updater must be fit for use after a cancelled or abandoned download. This time
        // the default answer lets the update run through to the install job.
        ASSERT_TRUE(waitFor([&] { return ui.alerts.size() == 2; }, 30s));
        EXPECT_EQ(ui.alerts[1].message, "noravi 1.4.0 is available");
        ASSERT_TRUE(waitFor([&] { return !installs.empty(); }, 60s));
        // Both rounds share the fixture, and the second one expects an empty workRoot and no
        // staged folder.
        fs::remove_all(installs.back().staged);
        fs::remove_all(installs.back().workDir);
        installs.clear();
    }
}

}  // namespace
