// The private folders a PDF export has the web engine print into, in the
// temporary folder, named after the process that made them
// ("noravi-print-<pid>-XXXXXX"). A run killed while the engine prints leaves
// its folder behind, the whole document in it; the next start removes it.
#pragma once

#include <optional>
#include <string>

namespace PrintFolder {

// A fresh private folder in tmpDir; nothing when it cannot be made.
std::optional<std::string> make(const std::string& tmpDir);

// Removes from tmpDir what prints left behind: the folders of processes
// that no longer run, and those of older releases, named without a
// process, that nothing has touched for FS::kStaleWriteAge seconds. The
// folders of a process that still runs (another session's copy, or this
// one) are left to it, as is anything not this user's. Not on the main
// thread. The number of folders removed.
int removeLeftovers(const std::string& tmpDir);

}  // namespace PrintFolder
