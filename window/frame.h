// Window frames: whether a stored frame is still usable, the default frame
// that replaces it, the screens' work areas and the "FRAME" diagnostic line.
//
// Rectangles use one convention everywhere: origin at the top-left of the
// screen layout, y downwards, sizes in logical pixels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// "{{x, y}, {w, h}}", numbers in their shortest form ("160", "160.5").
std::string rectText(const Rect& r);
// Reads the text form leniently: the first four numbers in order, missing
// ones taken as 0 (so text without numbers is the empty rectangle).
Rect rectFromText(std::string_view text);

// The default frame centred in a work area: 90 % of it, at most 1120 x 780, at
// least 560 x 420 where it fits, each value rounded half away from zero.
Rect defaultWindowFrame(const Rect& visible);

// Why a stored frame cannot be used: "missing", "too small", "off-screen" or
// "screen-sized"; nothing when it can.
std::optional<std::string> savedFrameProblem(const std::optional<Rect>& frame, const std::vector<Rect>& screens);

// The frame to use and why: the stored frame with "saved", else a default
// frame with "default (saved <problem>)" on the first screen the stored frame
// touches, or on the fallback.
std::pair<Rect, std::string> resolveWindowFrame(const std::optional<Rect>& frame, const std::vector<Rect>& screens,
                                                const Rect& fallback);

// The work areas of all monitors, in the display's order (main thread).
std::vector<Rect> screenVisibleFrames();
// The work area of the monitor that shows the active window, else of the
// first monitor, or 1440 x 900 at the origin when there is no monitor at all
// (main thread).
Rect mainScreenVisibleFrame();

// Prints "FRAME <message>" on standard output at once.
void frameLog(std::string_view message);
