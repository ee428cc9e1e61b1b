// The real program with its real editor page on a desktop of its own, driven
// from the keyboard with xdotool as a writer drives it. The page's
// "benchmark" preference makes it report when its document can be typed in
// ("JS: bench load-to-editable").
#pragma once

#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace testsupport {

// Deadlines for a stuck run on a slow sanitizer build, not speed goals.
inline constexpr double kProgramStart = 120;
inline constexpr double kProgramSettle = 30;

// The file's bytes, or an empty string.
std::string slurp(const std::string& path);

// The program with the action "probe" (tests/programs/noravi_test_probe.cpp),
// for start()'s `bin`.
std::string probingProgram();
// The web processes that run the pages of the program `root`.
std::vector<pid_t> webProcessesOf(pid_t root);

class EditorProgram : public ::testing::Test {
protected:
    void SetUp() override;

    std::vector<std::string> env(const std::vector<std::string>& extra = {});
    // Starts the program on the writing folder base/w with further
    // arguments and waits until its page can be typed in and its window is
    // the active one; nullptr (with the program's output printed) when the
    // page never became editable. The run prints the program's output when
    // it ends in a test that has failed. `bin` names another build of the
    // program (empty: the program itself).
    std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv = {}, const std::string& bin = {});
    // Writes each document (path, text) and starts the program on them, as
    // start() does, the last one on show; nullptr (with a failure added)
    // when a document could not be written.
    using Document = std::pair<std::string, std::string>;
    std::unique_ptr<ProgramRun> startOn(const std::vector<Document>& docs,
                                        const std::vector<std::string>& extraEnv = {}, const std::string& bin = {});

    void keys(const std::vector<std::string>& argv);
    // Real key presses on the active window ("ctrl+End", "Return").
    void key(const std::string& k);
    void type(const std::string& text);
    // The application's generic menu action, as a menu item or another
    // process activates it.
    void menuCommand(const std::string& command);
    // What `body`, the body of an async function, answers in the page of
    // the active window of a run of probingProgram(); nothing (with the
    // reason added to the test's failures) when it failed.
    std::optional<nlohmann::json> probe(ProgramRun& run, const std::string& body);
    // An action of the application that takes nothing ("quit", "exportHTML").
    void action(const std::string& name);
    // A question on the session bus, which the program answers from its
    // main loop once what came before it is handled.
    void roundTrip();
    // Stops the page's web process: keys typed meanwhile wait in the web
    // engine, as they do behind a page that lags on a loaded machine.
    // Answers its id (SIGCONT lets it go on), or -1.
    pid_t stopPage(ProgramRun& run);
    // Whether a window whose title matches `pattern` is up.
    bool windowShown(const std::string& pattern);
    // Whether `run` shows more than one window (an open menu is a window of
    // its own).
    bool menuShown(ProgramRun& run);
    // The active window's title.
    std::string activeTitle();
    // The caret the stored session keeps for `doc` (the page reports where
    // it is a moment after it moved), or -1.
    long long storedCaret(const std::string& doc);
    // A screenshot of the whole display.
    bool screenshot(const std::string& png);
    // How many pixels differ between two screenshots, or -1.
    long pixelsChanged(const std::string& a, const std::string& b);
    // Waits until the screen differs from `before` in more than `pixels`
    // pixels, keeping the last screenshot as `after`; the last difference.
    long screenChanges(const std::string& before, const std::string& after, long pixels);
    void quit(ProgramRun& run);
    // Asks the program to end (`ask`: a key, a signal) and waits until it
    // has. A program that stays once because a page was too slow to save
    // in time, and says so, is asked again, as a writer would. Answers
    // whether it was.
    bool endAskingAgainIfHeld(ProgramRun& run, const std::function<void()>& ask);

    TempDir base;
    std::string home = base / "home";
    DesktopSession desktop{true};
};

}  // namespace testsupport
