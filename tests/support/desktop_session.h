// A desktop of its own for running the real program in a test: a private X
// display (Xvfb, 1440 x 900), a private session bus and, when asked, a light
// window manager for focus and minimising. Programs started in it get a home
// folder of the test's choosing and their standard output read line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class DesktopSession {
public:
    explicit DesktopSession(bool windowManager = true);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ok() const { return !display_.empty() && !bus_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& bus() const { return bus_; }
    // The environment of a program run with `home` as its home folder.
    std::vector<std::string> environment(const std::string& home,
                                         const std::vector<std::string>& extra = {}) const;

private:
    std::string display_;
    std::string bus_;
    std::vector<pid_t> pids_;
};

class ProgramRun {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    // Starts argv (a program path or a name looked up in PATH) in `cwd` when
    // given, with standard output read by the run.
    ProgramRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& cwd = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return pid_; }
    // The first line containing `text` (after `from` lines), waiting up to
    // `seconds` for it.
    std::optional<Line> waitFor(const std::string& text, double seconds, size_t from = 0);
    // Every line so far.
    std::vector<Line> lines();
    // Lines so far that contain `text`.
    std::vector<std::string> matching(const std::string& text);
    // The exit status once the program has ended within `seconds`, else
    // nothing (the program is left running). Its lines are all read by then,
    // unless something it started holds its output open past `seconds`.
    std::optional<int> wait(double seconds);
    void signal(int sig);
    // When the run ends in a test that has failed by then, every line the
    // program wrote is printed, as "name +ms: text".
    void printOnFailure(const std::string& name) { printAs_ = name; }

private:
    void readLoop(int fd);

    pid_t pid_ = -1;
    Clock::time_point started_ = Clock::now();
    std::string printAs_;
    std::optional<int> status_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    bool eof_ = false;
};

// A program of the build tree ("app/noravi"): below NORAVI_BINARY_DIR, else
// below the working folder.
std::string builtProgram(const std::string& rel);

// The process running the program at path (its /proc/PID/exe), if any: a
// copy that another process started, such as a relaunch.
std::optional<pid_t> processOf(const std::string& program);

// Checks done() every 100 ms until it holds or `seconds` have passed;
// answers done().
bool waitUntil(const std::function<bool()>& done, double seconds);

// Starts a program and waits up to `seconds` for the line `ready`, then as
// long again at the most until one of its windows has the keyboard focus
// from the window manager. A program that never says it is ready fails the
// current test.
std::unique_ptr<ProgramRun> startUntilReady(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                            const std::string& cwd, const std::string& ready, double seconds);

// Runs a command in the session's environment and waits for it (xdotool).
int runIn(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds = 10);

// The id of the window that has the keyboard focus on the session's display
// (`env`), or an empty string.
std::string activeWindow(const std::vector<std::string>& env);

}  // namespace testsupport
