// Swapping in a verified update, and starting a copy of the program once the
// running one has gone.
//
// The program is single-instance: a copy started while this process still
// runs would hand itself over to the dying process and end. So the swap and
// every relaunch run in a small shell script, detached from this process
// (its own session), that waits until this process has exited and only then
// moves folders and starts a copy. The script is a fixed text; the paths
// reach it as arguments, never inside the text.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// How long a script waits for this process to exit before it gives up.
inline constexpr int kExitWaitSeconds = 60;

// The environment variable the scripts set for the copy they start:
// "installed" after a successful swap, "failed" when the old copy is
// started again because the update could not be put in place.
inline constexpr char kUpdateNoteVariable[] = "NORAVI_UPDATE";

struct InstallJob {
    // The running bundle's root, replaced by the staged one.
    std::filesystem::path target;
    // The verified new bundle, beside target (stagedPath()).
    std::filesystem::path staged;
    // Where target waits during the swap (backupPath()).
    std::filesystem::path backup;
    // The download's work folder, removed once the script is done.
    std::filesystem::path workDir;
    // The process to wait for (this one).
    pid_t pid = 0;
    int waitSeconds = kExitWaitSeconds;
    // The running copy's swap tool (kSwapToolPath below target).
    std::filesystem::path swapTool;
};

// Beside a bundle root: ".noravi-new-PID" and ".noravi-bak-PID". They lie in
// the root's own folder, so both renames of the swap stay on one volume.
std::filesystem::path stagedPath(const std::filesystem::path& root, pid_t pid);
std::filesystem::path backupPath(const std::filesystem::path& root, pid_t pid);
// The job for an update of the bundle at root staged for the process pid
// (this one, in the program).
InstallJob installJob(const std::filesystem::path& root, const std::filesystem::path& workDir, pid_t pid);

// The install script (run by /bin/sh with the arguments TARGET STAGED BAK
// TMPDIR_CLEAN PID LIMIT SWAP). It waits, at most LIMIT seconds, until PID
// has exited and no other process runs TARGET's program (another session's
// instance of this copy would go on running from a folder that is gone), then
// has SWAP put STAGED in TARGET's place (replaceProgramFolder() in
// update/swap.h: only while TARGET holds nothing but its own files, and what
// it gains meanwhile is handed over), removes the old copy (at STAGED or BAK
// then) and TMPDIR_CLEAN and starts the new copy. Where the file system
// exchanges two folders in one step, TARGET holds a whole copy at every
// instant, so a kill at any point leaves a program that runs; where it takes
// two renames, a kill between them leaves TARGET missing and both copies
// beside it, and the next start puts the old one back
// (restoreProgramFolder()). What a kill leaves beside TARGET goes at the next
// start (removeLeftovers()). Whatever goes wrong (the program still running,
// TARGET holding files not its own, the swap failing), TARGET stays as it
// was, STAGED and TMPDIR_CLEAN are removed, and the old copy is started
// again to say that the update failed.
std::string_view installScript();
// The relaunch script (arguments TARGET PID LIMIT): waits for PID to exit,
// at most LIMIT seconds, then starts TARGET's program; gives up silently.
std::string_view relaunchScript();

// The command line that runs the install script for job.
std::vector<std::string> installCommand(const InstallJob& job);
std::vector<std::string> relaunchCommand(const std::filesystem::path& root, pid_t pid, int waitSeconds);

// Starts argv as a detached process: its own session, the null device as
// input and output, none of this process's descriptors. False when it could
// not be started.
bool startDetached(const std::vector<std::string>& argv);

// Whether job can be run: absolute paths, the staged copy and the backup in
// the target's own folder, all three different, a swap tool, and a process to
// wait for other than init (pid 1) or a process group (0 and below).
bool isSoundJob(const InstallJob& job);

// Starts the install script for a sound job; false when the job is not
// sound or the script could not be started (the caller then removes the staged copy and the work folder and
// keeps running the old version).
bool launchInstall(const InstallJob& job);
// Starts the relaunch script for the bundle at root after this process.
bool launchAfterExit(const std::filesystem::path& root, int waitSeconds = kExitWaitSeconds);

// What an interrupted update, move or download of an earlier process left:
// beside root, the staged, old and fresh copies of the update and of the move
// (".noravi-new-PID", ".noravi-bak-PID", ".noravi-install-PID",
// ".noravi-old-PID"), and in workRoot the download's work folders
// ("noravi-update-PID-*"), each removed when no process PID runs any more.
// Those of a process still running (another session's copy, busy with an
// update, or this one) are left to it. Removes folders: not on the main
// thread.
void removeLeftovers(const std::filesystem::path& root, const std::filesystem::path& workRoot);
// The start of a work folder's name for the process pid.
std::string workFolderPrefix(pid_t pid);

// Puts a whole copy back at root when nothing is there: what a swap by two
// renames (update/swap.h) leaves when it is killed between them, or one of
// the move. The copy that was there comes back first (".noravi-bak-PID" of
// an update, ".noravi-old-PID" of a move), else the one that was to replace
// it (".noravi-new-PID", ".noravi-install-PID"); only a whole copy
// (isWholeCopy()) left by a process that no longer runs. What else such
// processes left beside root is then removed (removeLeftovers()). Whether a
// copy was put back. Moves folders: not on the main thread.
bool restoreProgramFolder(const std::filesystem::path& root);

}  // namespace update
