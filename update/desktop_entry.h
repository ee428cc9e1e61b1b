// Making a bundle known to the desktop: its entry (so it shows among the
// applications and opens Markdown files) and its icon, written below the
// user's data folder with the entry starting the bundle's own program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace update {

inline constexpr char kDesktopId[] = "page.noravi.Noravi";

// The Exec value that starts program with the files or URIs it is handed.
// A path with "%" in it is started through /usr/bin/env.
std::string execLine(const std::filesystem::path& program);

enum class Integration {
    done,
    // The bundle's path is not valid UTF-8, and a desktop entry, which is
    // UTF-8 text, cannot name it: nothing was written.
    notText,
    // The bundle lacks its entry or icon, or they could not be written.
    failed,
};

// Writes applications/page.noravi.Noravi.desktop (the bundle's entry, its
// Exec pointing at the bundle's program) and
// icons/hicolor/scalable/apps/page.noravi.Noravi.svg below dataHome, each
// only when its bytes change, and then refreshes the desktop's caches
// where those tools are installed (update-desktop-database, and
// gtk-update-icon-cache for an icon cache that is already there). Runs
// tools and waits for them: not on the main thread unless the caller blocks
// anyway.
Integration integrateWithDesktop(const std::filesystem::path& root, const std::filesystem::path& dataHome);

// After an update: the entry and icon below dataHome are brought up to date
// with the bundle at root only when the entry there starts root's program
// (the move into the applications folder wrote it for this copy). An entry
// of another copy, or none, is left as it is, and a cache is refreshed only
// where one is already there: an update makes nothing the user never asked
// for. Whether the entry was this copy's and is now up to date.
bool refreshDesktopIntegration(const std::filesystem::path& root, const std::filesystem::path& dataHome);

// The program folder the user's entry below dataHome starts: root, when its
// Exec names root/bin/noravi. Nothing when there is no such entry.
std::optional<std::filesystem::path> desktopEntryRoot(const std::filesystem::path& dataHome);

}  // namespace update
