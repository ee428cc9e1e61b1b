// Version numbers of releases and of the running copy, and when the
// automatic update check is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace update {

// Seconds between two automatic update checks.
inline constexpr double kCheckInterval = 86400;

// Compares two dotted versions: -1 when a is older, 0 when equal, 1 when a is
// newer. Empty parts are dropped; a part counts by its leading run of numerals
// read as a decimal number (0 when the run is empty, holds numerals other
// than ASCII digits or overflows); a missing part counts as 0, so 1.2 equals
// 1.2.0 and 2.0-beta equals 2.0.
int compareVersions(std::string_view a, std::string_view b);

// The build number of a copy: an optional sign and ASCII digits within the
// signed 64-bit range; 1 for anything else, including an empty text.
std::int64_t parseBuild(std::string_view text);

// Whether a release is newer than the running copy: a newer version, or the
// same version with a larger build.
bool isNewerRelease(std::string_view version, std::optional<std::int64_t> build,
                    std::string_view currentVersion, std::int64_t currentBuild);

// Whether the automatic check is due, given now and the time of the last one
// (seconds since 1970; 0 or less means never). A last check in the future
// comes from a clock that was wrong at the time and would otherwise hold off
// every check until that time arrives, so it counts as due.
bool isCheckDue(double now, double lastCheck);

}  // namespace update
