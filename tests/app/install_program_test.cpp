// The program as `cmake --install` lays it out, run for real: the install
// folder is a bundle the desktop accepts and that opens Markdown files handed
// over by a file manager, and a copy run from read-only media offers to
// install itself into ~/.local/opt/noravi and starts again from there.
#include "tests/support/editor_program.h"
#include "tests/support/scratch_mount.h"
#include "update/bundle.h"
#include "update/desktop_entry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class InstalledProgram : public EditorProgram {
protected:
    // Lays out the built program below prefix, as a packager or a user would.
    void install(const std::string& prefix) {
        const char* bin = std::getenv("NORAVI_BINARY_DIR");
        ASSERT_TRUE(bin);
        ASSERT_EQ(runIn({"cmake", "--install", bin, "--prefix", prefix}, env(), 600), 0);
    }

    // Lines a helper program printed.
    std::vector<std::string> output(const std::vector<std::string>& argv) {
        ProgramRun run(argv, env());
        run.wait(60);
        std::vector<std::string> lines;
        for (const auto& l : run.lines())
            lines.push_back(l.text);
        return lines;
    }

    size_t visibleWindows(pid_t pid) {
        return output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "."}).size();
    }

    // Installs the program on a read-only medium of its own (a tmpfs mounted
    // read-only) and starts it from there on a document; run is set once
    // the offer to install is up beside the document's window. The test is
    // skipped where no file system can be mounted.
    void startFromReadOnlyMedia(std::unique_ptr<ProgramRun>& run, const std::vector<std::string>& extraEnv = {}) {
        const std::string media = base / "media";
        fs::create_directories(media);
        media_ = std::make_unique<ScratchMount>(media, "1g");
        if (!media_->ok()) {
            GTEST_SKIP() << media_->error();
        }
        install(media + "/noravi");
        EXPECT_TRUE(media_->makeReadOnly());
        EXPECT_TRUE(writeFile(base / "w/first.md", "# First\n"));
        run = std::make_unique<ProgramRun>(
            std::vector<std::string>{media + "/noravi/bin/noravi", "--folder", base / "w", base / "w/first.md"},
            env(extraEnv), base.path());
        EXPECT_TRUE(waitUntil([&] { return visibleWindows(run->pid()) == 2; }, kProgramStart)) << "no offer";
    }

    void validates(const std::vector<std::string>& argv) {
        ProgramRun run(argv, env());
        const auto status = run.wait(120);
        std::string text;
        for (const auto& l : run.lines())
            text += l.text + "\n";
        EXPECT_EQ(status, std::optional<int>(0)) << argv[0] << ":\n" << text;
    }

    std::unique_ptr<ScratchMount> media_;
};

TEST_F(InstalledProgram, IsABundleTheDesktopKnowsAndOpensMarkdownHandedToIt) {
    const std::string prefix = base / "prefix";
    install(prefix);
    const auto bundle = update::Bundle::locate(prefix + "/bin/noravi");
    ASSERT_TRUE(bundle) << "no bundle below " << prefix;
    EXPECT_EQ(bundle->manifest.name, "noravi");
    EXPECT_FALSE(bundle->manifest.version.empty());
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/scalable/apps/page.noravi.Noravi.svg"));
    validates({"desktop-file-validate", prefix + "/share/applications/page.noravi.Noravi.desktop"});
    validates({"appstreamcli", "validate", "--no-net", prefix + "/share/metainfo/page.noravi.Noravi.metainfo.xml"});

    // A window shows its document's first heading as its title.
    ASSERT_TRUE(writeFile(base / "w/first.md", "# First\n"));
    ASSERT_TRUE(writeFile(base / "w/Second Note.md", "# Second\n"));
    // Started as the install script starts an update it has put in place:
    // the copy brings up to date the entry that a move into the
    // applications folder wrote for it.
    const std::string data = home + "/.local/share";
    const std::string entry = data + "/applications/page.noravi.Noravi.desktop";
    ASSERT_TRUE(writeFile(entry, "[Desktop Entry]\nType=Application\nName=noravi\nExec=\"" +
                                     bundle->root.string() + "/bin/noravi\" %U\n"));
    auto run = start({base / "w/first.md"}, {"NORAVI_UPDATE=installed"}, prefix + "/bin/noravi");
    ASSERT_TRUE(run);
    ASSERT_TRUE(waitUntil([&] { return slurp(entry).find("MimeType=") != std::string::npos; }, kProgramSettle));
    validates({"desktop-file-validate", entry});
    EXPECT_NE(slurp(entry).find("Exec=\"" + bundle->root.string() + "/bin/noravi\" %U\n"), std::string::npos)
        << slurp(entry);
    EXPECT_TRUE(waitUntil([&] { return fs::exists(data + "/icons/hicolor/scalable/apps/page.noravi.Noravi.svg"); },
                          kProgramSettle));
    ASSERT_TRUE(waitUntil([&] { return activeTitle() == "First"; }, kProgramSettle)) << activeTitle();
    const size_t seen = run->lines().size();

    // What a file manager's "Open With" does.
    EXPECT_EQ(runIn({"gio", "launch", entry, base / "w/Second Note.md"}, env(), 120), 0);
    EXPECT_TRUE(run->waitFor("JS: bench load-to-editable", kProgramStart, seen));
    EXPECT_TRUE(waitUntil([&] { return activeTitle() == "Second"; }, kProgramSettle)) << activeTitle();
    quit(*run);
}

TEST_F(InstalledProgram, FromReadOnlyMediaItInstallsItselfAndStartsAgainFromThere) {
    std::unique_ptr<ProgramRun> run;
    startFromReadOnlyMedia(run);
    if (!run || IsSkipped() || HasFailure())
        return;
    const fs::path target = fs::path(home) / ".local/opt/noravi";
    screenshot(base / "offer.png");
    if (const char* keep = std::getenv("NORAVI_KEEP_SCREENSHOTS"))
        fs::copy_file(base / "offer.png", fs::path(keep) / "move-offer.png", fs::copy_options::overwrite_existing);
    key("Return");

    // The copy is in place, the desktop knows it, the running copy quits...
    const auto status = run->wait(kProgramStart);
    ASSERT_TRUE(status) << "the copy on the media did not quit";
    EXPECT_EQ(*status, 0);
    const auto manifest = update::readManifest(target);
    ASSERT_TRUE(manifest);
    const std::string entry = slurp(home + "/.local/share/applications/page.noravi.Noravi.desktop");
    EXPECT_NE(entry.find("Exec=\"" + (target / "bin/noravi").string() + "\" %U\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(home + "/.local/share/icons/hicolor/scalable/apps/page.noravi.Noravi.svg"));
    // Nothing beside it: no fresh or old copy left over.
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(e.path(), target);

    // ...and the installed copy starts once it has gone, with its window.
    std::optional<pid_t> relaunched;
    ASSERT_TRUE(waitUntil([&] { return (relaunched = processOf(target / "bin/noravi")).has_value(); }, kProgramStart));
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(*relaunched) >= 1; }, kProgramStart));
    ::kill(*relaunched, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(*relaunched)); }, kProgramStart));
}

// A desktop entry is UTF-8 text: installed into a folder whose name is not,
// the copy can have no entry the desktop could start. noravi says so, and
// once that has been read, starts again from there.
TEST_F(InstalledProgram, IntoAFolderWhoseNameIsNotTextItSaysThereIsNoEntry) {
    const fs::path target = fs::path(home) / "caf\xE9/noravi";
    std::unique_ptr<ProgramRun> run;
    startFromReadOnlyMedia(run, {"NORAVI_INSTALL_DIR=" + target.string()});
    if (!run || IsSkipped() || HasFailure())
        return;
    key("Return");  // "Install"
    ASSERT_TRUE(waitUntil([&] { return update::readManifest(target).has_value(); }, kProgramStart));
    // The alert over the document's window, and no copy started yet.
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(run->pid()) == 2; }, kProgramSettle));
    screenshot(base / "no-entry.png");
    if (const char* keep = std::getenv("NORAVI_KEEP_SCREENSHOTS"))
        fs::copy_file(base / "no-entry.png", fs::path(keep) / "no-entry.png", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(processOf(target / "bin/noravi"));
    key("Return");  // "OK"
    EXPECT_EQ(run->wait(kProgramStart), std::optional<int>(0));
    std::optional<pid_t> relaunched;
    ASSERT_TRUE(waitUntil([&] { return (relaunched = processOf(target / "bin/noravi")).has_value(); }, kProgramStart));
    EXPECT_FALSE(fs::exists(home + "/.local/share/applications/page.noravi.Noravi.desktop"));
    ::kill(*relaunched, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(*relaunched)); }, kProgramStart));
}

TEST_F(InstalledProgram, NeverAskAgainIsRemembered) {
    std::unique_ptr<ProgramRun> run;
    startFromReadOnlyMedia(run);
    if (!run || IsSkipped() || HasFailure())
        return;
    // From "Install" back past "Not Now" to the check box, tick it, and
    // close the question.
    key("shift+Tab");
    key("shift+Tab");
    key("space");
    key("Escape");
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(run->pid()) == 1; }, kProgramSettle));
    quit(*run);
    const auto defaults = nlohmann::json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
    EXPECT_EQ(defaults.value("suppressMoveToApps", false), true) << defaults.dump();
    EXPECT_FALSE(fs::exists(home + "/.local/opt"));
}

}  // namespace
