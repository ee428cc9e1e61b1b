/*
 * Starts a private X server, session bus and window manager, and runs programs against them while
 * recording their output. DesktopSession learns the display and bus address from its helpers and
 * puts them in the environment that each ProgramRun is given. A ProgramRun has a reader thread
 * that splits the program's output into timed lines; the lines and the end-of-output flag are
 * shared under one mutex, and a condition variable wakes those who wait. The free functions build
 * on these two, mostly by polling with waitUntil.
 */
#include "tests/support/desktop_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The pointers lead into v's own strings, so v must outlive the result and stay unchanged while it
// is in use. The closing null is what the spawn functions need to find the end.
std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts argv with `fd` (a pipe's write end) as descriptor 3 and returns the
// first line written there, or nothing after a few seconds.
std::optional<std::string> spawnAndReadLine(std::vector<std::string> argv, std::vector<std::string> env,
                                            std::vector<pid_t>& pids) {
    int p[2];
    if (::pipe(p) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto a = cStrings(argv);
    auto e = cStrings(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (rc != 0) {
        ::close(p[0]);
        return std::nullopt;
    }
    // Recorded before anything is read, so the session's destructor also ends a helper that never
    // wrote its line.
    pids.push_back(pid);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c;
    while (std::chrono::steady_clock::now() < until) {
        // Read one byte at a time to stop exactly at the newline. A helper that exits early ends
        // the loop too, because the parent has closed its own copy of the write end.
        ssize_t n = ::read(p[0], &c, 1);
        if (n <= 0)
            break;
        if (c == '\n')
            break;
        line += c;
    }
    ::close(p[0]);
    if (line.empty())
        return std::nullopt;
    return line;
}

std::vector<std::string> baseEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e)
        out.emplace_back(*e);
    return out;
}

void setVar(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    // The equals sign is part of the match, so setting HOME does not overwrite a variable such as
    // HOMEPAGE.
    const std::string prefix = name + "=";
    for (auto& e : env)
        if (e.compare(0, prefix.size(), prefix) == 0) {
            e = prefix + value;
            return;
        }
    env.push_back(prefix + value);
}

}  // namespace

DesktopSession::DesktopSession(bool windowManager) {
    auto env = baseEnvironment();
    // Xvfb picks a free display and writes its number to descriptor 3; an answer of 5 becomes
    // ":5". Without an answer display_ stays empty and ok() is false.
    if (auto d = spawnAndReadLine({"Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"}, env,
                                  pids_))
        display_ = ":" + *d;
    if (auto b = spawnAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, env, pids_))
        bus_ = *b;
    // The window manager needs the display, so it starts last and only when both helpers answered.
    if (windowManager && ok()) {
        setVar(env, "DISPLAY", display_);
        std::vector<std::string> argv = {"openbox"};
        auto a = cStrings(argv);
        auto e = cStrings(env);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "openbox", &fa, nullptr, a.data(), e.data()) == 0)
            pids_.push_back(pid);
        posix_spawn_file_actions_destroy(&fa);
        // It takes over the screen before the first window maps: once it
        // has, the root window names the window manager's own window.
        waitUntil([&] {
            ProgramRun check({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env);
            return check.wait(30) == 0 && !check.matching("window id").empty();
        }, 30);
    }
}

DesktopSession::~DesktopSession() {
    // Ends them in reverse order of starting, so the window manager goes before the bus and the X
    // server it draws on. Each is waited for, which leaves no zombies behind.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int st = 0;
        ::waitpid(*it, &st, 0);
    }
}

std::vector<std::string> DesktopSession::environment(const std::string& home,
                                                     const std::vector<std::string>& extra) const {
    auto env = baseEnvironment();
    setVar(env, "HOME", home);
    setVar(env, "XDG_CONFIG_HOME", home + "/.config");
    setVar(env, "XDG_DATA_HOME", home + "/.local/share");
    setVar(env, "XDG_CACHE_HOME", home + "/.cache");
    setVar(env, "DISPLAY", display_);
    setVar(env, "DBUS_SESSION_BUS_ADDRESS", bus_);
    setVar(env, "GDK_BACKEND", "x11");
    // Applied last, so a test can override any of the settings above. The split is at the first
    // equals sign, so a value may contain more of them; an entry without one is skipped.
    for (const auto& x : extra) {
        auto eq = x.find('=');
        if (eq != std::string::npos)
            setVar(env, x.substr(0, eq), x.substr(eq + 1));
    }
    return env;
}

ProgramRun::ProgramRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& cwd) {
    int p[2];
    if (::pipe(p) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    // The child has no use for the read end; only the reader thread reads from it.
    posix_spawn_file_actions_addclose(&fa, p[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    // Copies, because spawning wants writable strings. They need to last only until posix_spawnp
    // returns, as the new program has its own by then.
    auto a = argv;
    auto e = env;
    auto ac = cStrings(a);
    auto ec = cStrings(e);
    const int rc = posix_spawnp(&pid_, ac[0], &fa, nullptr, ac.data(), ec.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (rc != 0) {
        // With pid_ at -1, wait() answers nothing at once and signal() and the destructor send no
        // signal.
        pid_ = -1;
        ::close(p[0]);
        return;
    }
    // The thread takes over the descriptor and closes it when the output ends.
    reader_ = std::thread([this, fd = p[0]] { readLoop(fd); });
}

ProgramRun::~ProgramRun() {
    // Once status_ is set the process has been reaped and its id may belong to another, so only a
    // run not yet waited for is killed.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    // Joined before lines_ is read below, which is why that loop needs no lock.
    if (reader_.joinable())
        reader_.join();
    if (printAs_.empty() || !::testing::Test::HasFailure())
        return;
    for (const auto& line : lines_)
        std::cerr << printAs_ << " +" << std::chrono::duration_cast<std::chrono::milliseconds>(line.at - started_).count()
                  << " ms: " << line.text << "\n";
}

void ProgramRun::readLoop(int fd) {
    std::string partial;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        // One time for the whole chunk: lines that arrive in the same read share it.
        const auto now = Clock::now();
        partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        std::lock_guard lock(mutex_);
        // A chunk may end in mid-line: from "ab\ncd" the line "ab" is stored and "cd" waits in
        // partial for the next read.
        while ((nl = partial.find('\n')) != std::string::npos) {
            lines_.push_back({now, partial.substr(0, nl)});
            partial.erase(0, nl + 1);
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // A last line without a newline still counts as a line.
    if (!partial.empty())
        lines_.push_back({Clock::now(), partial});
    // Set under the lock and announced, so waitFor() gives up at once when no more output can
    // come.
    eof_ = true;
    changed_.notify_all();
}

std::optional<ProgramRun::Line> ProgramRun::waitFor(const std::string& text, double seconds, size_t from) {
    std::unique_lock lock(mutex_);
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Kept across wake-ups, so each line is examined once. Lines are only ever appended, so the
    // index stays valid while the wait releases the lock.
    size_t i = from;
    for (;;) {
        for (; i < lines_.size(); ++i)
            if (lines_[i].text.find(text) != std::string::npos)
                return lines_[i];
        if (eof_)
            return std::nullopt;
        if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
            // One more look, as lines may have come in just as the time ran out.
            for (; i < lines_.size(); ++i)
                if (lines_[i].text.find(text) != std::string::npos)
                    return lines_[i];
            return std::nullopt;
        }
    }
}

std::vector<ProgramRun::Line> ProgramRun::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ProgramRun::matching(const std::string& text) {
    std::vector<std::string> out;
    // Works on the copy from lines(), so the mutex is not held during the search.
    for (const auto& l : lines())
        if (l.text.find(text) != std::string::npos)
            out.push_back(l.text);
    return out;
}

std::optional<int> ProgramRun::wait(double seconds) {
    // A process can be reaped only once, so its status is kept for later calls.
    if (status_)
        return status_;
    if (pid_ <= 0)
        return std::nullopt;
    // One deadline covers both the program's end and the reading of its remaining output. With 0
    // seconds the loop still checks the process once.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A death by signal is reported the way a shell does it: SIGTERM, 15, gives 143.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // What it wrote is read in full before anyone asks for its lines
            // (unless a process it started keeps the output open).
            std::unique_lock lock(mutex_);
            changed_.wait_until(lock, until, [this] { return eof_; });
            return status_;
        }
        if (Clock::now() >= until)
            return std::nullopt;
        ::usleep(20 * 1000);
    }
}

void ProgramRun::signal(int sig) {
    // After the process has been reaped its id may be reused, so nothing is sent any more.
    if (pid_ > 0 && !status_)
        ::kill(pid_, sig);
}

int runIn(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds) {
    ProgramRun run(argv, env);
    auto st = run.wait(seconds);
    // -1 stands for a command that did not start or did not end in time; in the second case the
    // run's destructor kills it.
    return st ? *st : -1;
}

std::string activeWindow(const std::vector<std::string>& env) {
    ProgramRun active({"xdotool", "getactivewindow"}, env);
    // An empty optional also compares unequal to 0, so a time-out is treated like a failed
    // command.
    if (active.wait(30) != 0 || active.lines().empty())
        return {};
    return active.lines()[0].text;
}

std::string builtProgram(const std::string& rel) {
    const char* bin = std::getenv("NORAVI_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/" + rel;
}

std::unique_ptr<ProgramRun> startUntilReady(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                            const std::string& cwd, const std::string& ready, double seconds) {
    auto run = std::make_unique<ProgramRun>(argv, env, cwd);
    if (!run->waitFor(ready, seconds)) {
        ADD_FAILURE() << "the page never became ready";
        // Handed back even on failure, so the caller never gets null and can still read the lines.
        return run;
    }
    // Keys sent before one of its windows has the focus would go nowhere.
    const std::string pid = std::to_string(run->pid());
    // The result is not checked: a program without the focus after this time is returned all the
    // same.
    waitUntil([&] {
        ProgramRun owner({"xdotool", "getactivewindow", "getwindowpid"}, env);
        return owner.wait(30) == 0 && !owner.lines().empty() && owner.lines()[0].text == pid;
    }, seconds);
    return run;
}

std::optional<pid_t> processOf(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only the folders in /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code rc;
        // A link that cannot be read gives an empty path and no exception, so processes of other
        // users or ones just ended simply do not match.
        if (fs::read_symlink(e.path() / "exe", rc) == program)
            return std::stoi(name);
    }
    return std::nullopt;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A last check after the deadline, so even a wait of 0 seconds asks once.
    return done();
}

}  // namespace testsupport
