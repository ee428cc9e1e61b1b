/*
 * Prints, once for each launch phase, how many milliseconds after the process's start it was
 * reached. mark() claims the phase's flag, then subtracts the start time, which startTicks() picks
 * out of /proc/self/stat, from the current boot clock. Both values count from boot, so their
 * difference is the process's age. If the start can't be read, nothing is printed.
 */
#include "platform/timeline.h"

#include "platform/diag.h"
#include "platform/gobject_ptr.h"

#include <glib.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace platform::timeline {

namespace {

// Indexed by the value of Phase, so the order must follow the enum; the length also sizes the
// flags in marked.
constexpr std::array<std::string_view, 7> kNames = {
    "gtk-startup", "window-mapped", "page-asked", "web-process-up", "page-loaded", "init-answered", "first-paint",
};

std::atomic<bool> marked[kNames.size()];

// The process's start in milliseconds on the boot clock, read once.
std::optional<double> startMs() {
    static const std::optional<double> start = []() -> std::optional<double> {
        char* text = nullptr;
        if (!g_file_get_contents("/proc/self/stat", &text, nullptr, nullptr))
            return std::nullopt;
        const GCharPtr stat(text);
        const auto ticks = startTicks(stat.get());
        const long hz = ::sysconf(_SC_CLK_TCK);
        if (!ticks || hz <= 0)
            return std::nullopt;
        // At 100 ticks per second, 12345 ticks become 123450 ms.
        return static_cast<double>(*ticks) * 1000.0 / static_cast<double>(hz);
    }();
    return start;
}

double nowMs() {
    // The boot clock includes time spent suspended, as the kernel's start time does; a clock that
    // stops in suspend would give too small a difference.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

bool enabled() {
    static const bool on = [] {
        const char* v = std::getenv("NORAVI_TIMELINE");
        return v && std::string_view(v) == "1";
    }();
    return on;
}

std::string_view name(Phase phase) {
    return kNames[static_cast<std::size_t>(phase)];
}

void mark(Phase phase) {
    // exchange() returns the old flag, so when two threads reach a phase together only one prints
    // it.
    if (!enabled() || marked[static_cast<std::size_t>(phase)].exchange(true))
        return;
    const auto start = startMs();
    if (!start)
        return;
    char buf[24];
    const auto ms = static_cast<std::int64_t>(nowMs() - *start);
    const auto res = std::to_chars(buf, buf + sizeof buf, ms);
    diag::line("timeline " + std::string(name(phase)) + " ms=" + std::string(buf, res.ptr));
}

std::optional<std::uint64_t> startTicks(std::string_view stat) {
    // "pid (comm) state ppid ...": the fields after the command name start at
    // the last ')'; the start time is the 22nd field of the line, the 20th
    // after the name.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Turn 0 stands at the state, field 3 of the line, so turn 19 stands at field 22.
    for (int field = 0; field < 20; ++field) {
        const auto begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(begin);
        if (field == 19) {
            std::uint64_t ticks = 0;
            const auto res = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
            // The digits must fill the field: "123 " or "123" at the end passes, "123x" does not.
            if (res.ec != std::errc() || (res.ptr != rest.data() + rest.size() && *res.ptr != ' '))
                return std::nullopt;
            return ticks;
        }
        const auto end = rest.find(' ');
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

}  // namespace platform::timeline
