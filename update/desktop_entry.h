// Making a bundle known to the desktop: its entry (so it shows among the
// applications and opens Markdown files) and its icon, written below the
// user's data folder with the entry starting the bundle's own program.
#pragma once

#include <filesystem>
#include <string>

namespace update {

inline constexpr char kDesktopId[] = "page.noravi.Noravi";

// The Exec value that starts program with the files or URIs it is handed.
// A path with "%" in it is started through /usr/bin/env.
std::string execLine(const std::filesystem::path& program);

// Writes applications/page.noravi.Noravi.desktop (the bundle's entry, its
// Exec pointing at the bundle's program) and
// icons/hicolor/scalable/apps/page.noravi.Noravi.svg below dataHome, each
// only when its bytes change, and then refreshes the desktop's caches
// where those tools are installed (update-desktop-database, and
// gtk-update-icon-cache for an icon cache that is already there). False when the bundle lacks its entry or icon or they cannot be
// written. Runs tools and waits for them: not on the main thread unless the
// caller blocks anyway.
bool integrateWithDesktop(const std::filesystem::path& root, const std::filesystem::path& dataHome);

}  // namespace update
