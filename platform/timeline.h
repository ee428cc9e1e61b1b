// The launch timeline: with NORAVI_TIMELINE=1 in the environment the program
// prints one line per launch phase, "timeline PHASE ms=N", where N is the
// whole milliseconds since the process was started (as the kernel records it,
// so the time before main() counts too). Each phase is printed once, the
// first time it is reached; without the variable nothing is printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::timeline {

enum class Phase {
    GtkStartup,    // the application's start-up signal: GTK is initialised
    WindowMapped,  // the first window is on screen
    PageAsked,     // the first page's load has been asked of the web view
    WebProcessUp,  // the first page's web process has started loading it
    PageLoaded,    // the first page has finished loading
    InitAnswered,  // the first page's "init" request has been answered
    FirstPaint,    // the first page has painted its document's text
};

bool enabled();
void mark(Phase phase);

// The phase's name as printed.
std::string_view name(Phase phase);

// The start time (clock ticks since boot) in the text of /proc/PID/stat, or
// nothing when the text is not such a line. The command name in the line is
// free text and may itself hold spaces and parentheses.
std::optional<std::uint64_t> startTicks(std::string_view stat);

}  // namespace platform::timeline
