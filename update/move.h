// Moving a copy that runs from removable media or a read-only file system
// into the user's applications folder, ~/.local/opt/noravi, where it can
// update itself. The copy being run stays where it is.
#pragma once

#include "update/placement.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace update {

// The bundle root in the applications folder: $NORAVI_INSTALL_DIR when set
// and absolute (the program folder itself, not the folder holding it), else
// ~/.local/opt/noravi.
std::filesystem::path applicationsBundle();

// Runs argv (a tool found through PATH), with the null device as input and
// output, and waits for it: its exit status, -1 when it could not be started
// or did not exit normally.
int runToolAndWait(const std::vector<std::string>& argv);

enum class MoveResult {
    moved,
    // The applications folder cannot be made or written.
    notWritable,
    // The copy failed; an older copy at target is untouched.
    copyFailed,
    // The older copy could not be moved aside or the new one into place;
    // the older copy is back at target.
    replaceFailed,
    // Something other than a copy of noravi is at target (another folder,
    // a copy holding files noravi did not install there): left alone.
    notOurs,
};

// Copies the bundle at source to target: first beside target as
// ".noravi-install-PID", then the fresh copy takes the place of an older copy
// at target in one step (replaceProgramFolder()) and the older copy is
// removed. Only an empty folder or a copy of noravi that holds nothing but
// its own files is ever replaced, looked at before the copy and again right
// before the swap; what it gains in between is kept. Leftovers of an earlier attempt with the same
// names are removed first; a failure leaves no fresh copy behind.
MoveResult moveToApplications(const std::filesystem::path& source, const std::filesystem::path& target, pid_t pid,
                              const Writable& writable = isWritable);

}  // namespace update
