#include "update/install.h"

#include <glib.h>

#include <unistd.h>

namespace update {

namespace fs = std::filesystem;

namespace {

// Waits while PID runs; after LIMIT seconds (at most one more, the clock
// counting whole seconds) it calls give_up.
constexpr std::string_view kWaitForExit =
    "END=$(( $(date +%s) + LIMIT ))\n"
    "while kill -0 \"$PID\" 2>/dev/null; do\n"
    "  [ \"$(date +%s)\" -le \"$END\" ] || give_up\n"
    "  sleep 0.1\n"
    "done\n";

// The copy is started in a session of its own, so it outlives the script
// and whatever session started the old copy.
constexpr std::string_view kInstallHead =
    "TARGET=\"$1\"\n"
    "STAGED=\"$2\"\n"
    "BAK=\"$3\"\n"
    "TMPDIR_CLEAN=\"$4\"\n"
    "PID=\"$5\"\n"
    "LIMIT=\"$6\"\n"
    "give_up() {\n"
    "  rm -rf \"$STAGED\" \"$TMPDIR_CLEAN\"\n"
    "  NORAVI_UPDATE=failed setsid \"$TARGET/bin/noravi\" </dev/null >/dev/null 2>&1 &\n"
    "  exit 1\n"
    "}\n";

constexpr std::string_view kInstallSwap =
    "rm -rf \"$BAK\"\n"
    "mv -T \"$TARGET\" \"$BAK\" || give_up\n"
    "if mv -T \"$STAGED\" \"$TARGET\"; then\n"
    "  rm -rf \"$BAK\" \"$TMPDIR_CLEAN\"\n"
    "  NORAVI_UPDATE=installed setsid \"$TARGET/bin/noravi\" </dev/null >/dev/null 2>&1 &\n"
    "  exit 0\n"
    "fi\n"
    "mv -T \"$BAK\" \"$TARGET\" 2>/dev/null\n"
    "give_up\n";

constexpr std::string_view kRelaunchHead =
    "TARGET=\"$1\"\n"
    "PID=\"$2\"\n"
    "LIMIT=\"$3\"\n"
    "give_up() {\n"
    "  exit 1\n"
    "}\n";

constexpr std::string_view kRelaunchStart = "exec setsid \"$TARGET/bin/noravi\" </dev/null >/dev/null 2>&1\n";

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto p : parts)
        text += p;
    return text;
}

fs::path besideRoot(const fs::path& root, std::string_view prefix, pid_t pid) {
    return root.parent_path() / (std::string(prefix) + std::to_string(pid));
}

void leaveSession(gpointer) {
    ::setsid();
}

}  // namespace

fs::path stagedPath(const fs::path& root, pid_t pid) {
    return besideRoot(root, ".noravi-new-", pid);
}

fs::path backupPath(const fs::path& root, pid_t pid) {
    return besideRoot(root, ".noravi-bak-", pid);
}

InstallJob installJob(const fs::path& root, const fs::path& workDir, pid_t pid) {
    return InstallJob{root, stagedPath(root, pid), backupPath(root, pid), workDir, pid, kExitWaitSeconds};
}

std::string_view installScript() {
    static const std::string text = joined({kInstallHead, kWaitForExit, kInstallSwap});
    return text;
}

std::string_view relaunchScript() {
    static const std::string text = joined({kRelaunchHead, kWaitForExit, kRelaunchStart});
    return text;
}

std::vector<std::string> installCommand(const InstallJob& job) {
    return {"/bin/sh",
            "-c",
            std::string(installScript()),
            "noravi-updater",
            job.target.string(),
            job.staged.string(),
            job.backup.string(),
            job.workDir.string(),
            std::to_string(job.pid),
            std::to_string(job.waitSeconds)};
}

std::vector<std::string> relaunchCommand(const fs::path& root, pid_t pid, int waitSeconds) {
    return {"/bin/sh",           "-c", std::string(relaunchScript()), "noravi-relaunch", root.string(),
            std::to_string(pid), std::to_string(waitSeconds)};
}

bool startDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD the child is not ours to wait for:
    // it goes on after this process has exited.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    return g_spawn_async(nullptr, args.data(), nullptr, flags, leaveSession, nullptr, nullptr, nullptr);
}

bool isSoundJob(const InstallJob& job) {
    const fs::path folder = job.target.parent_path();
    return job.target.is_absolute() && job.workDir.is_absolute() && job.target.has_filename() &&
           job.staged.parent_path() == folder && job.backup.parent_path() == folder && job.staged != job.target &&
           job.backup != job.target && job.staged != job.backup && job.pid > 1;
}

bool launchInstall(const InstallJob& job) {
    return isSoundJob(job) && startDetached(installCommand(job));
}

bool launchAfterExit(const fs::path& root, int waitSeconds) {
    return startDetached(relaunchCommand(root, ::getpid(), waitSeconds));
}

}  // namespace update
