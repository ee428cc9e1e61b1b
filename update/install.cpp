#include "update/install.h"

#include "update/bundle.h"
#include "update/swap.h"

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <charconv>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace fs = std::filesystem;

namespace {

// Waits while PID (or, where the script defines others(), another process)
// runs; after LIMIT seconds (at most one more, the clock counting whole
// seconds) it calls give_up.
constexpr std::string_view kWaitForExit =
    "END=$(( $(date +%s) + LIMIT ))\n"
    "while kill -0 \"$PID\" 2>/dev/null || others; do\n"
    "  [ \"$(date +%s)\" -le \"$END\" ] || give_up\n"
    "  sleep 0.1\n"
    "done\n";

// The copy is started in a session of its own, so it outlives the script
// and whatever session started the old copy. `-ef` compares the files
// themselves, so a process that started the program through a link counts
// too; another user's processes cannot be looked at and do not count.
constexpr std::string_view kInstallHead =
    "TARGET=\"$1\"\n"
    "STAGED=\"$2\"\n"
    "BAK=\"$3\"\n"
    "TMPDIR_CLEAN=\"$4\"\n"
    "PID=\"$5\"\n"
    "LIMIT=\"$6\"\n"
    "SWAP=\"$7\"\n"
    "give_up() {\n"
    "  rm -rf \"$STAGED\" \"$TMPDIR_CLEAN\"\n"
    "  NORAVI_UPDATE=failed setsid \"$TARGET/bin/noravi\" </dev/null >/dev/null 2>&1 &\n"
    "  exit 1\n"
    "}\n"
    "others() {\n"
    "  for exe in /proc/[0-9]*/exe; do\n"
    "    [ \"$exe\" -ef \"$TARGET/bin/noravi\" ] && return 0\n"
    "  done\n"
    "  return 1\n"
    "}\n";

// After the swap the old copy lies at STAGED (exchanged) or at BAK (the
// fallback's two renames).
constexpr std::string_view kInstallSwap =
    "rm -rf \"$BAK\"\n"
    "\"$SWAP\" \"$STAGED\" \"$TARGET\" \"$BAK\" || give_up\n"
    "rm -rf \"$STAGED\" \"$BAK\" \"$TMPDIR_CLEAN\"\n"
    "NORAVI_UPDATE=installed setsid \"$TARGET/bin/noravi\" </dev/null >/dev/null 2>&1 &\n"
    "exit 0\n";

constexpr std::string_view kRelaunchHead =
    "TARGET=\"$1\"\n"
    "PID=\"$2\"\n"
    "LIMIT=\"$3\"\n"
    "give_up() {\n"
    "  exit 1\n"
    "}\n"
    "others() {\n"
    "  return 1\n"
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
    return InstallJob{root,     stagedPath(root, pid), backupPath(root, pid), workDir, pid, kExitWaitSeconds,
                      root / kSwapToolPath};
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
            std::to_string(job.waitSeconds),
            job.swapTool.string()};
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
           job.backup != job.target && job.staged != job.backup && job.swapTool.is_absolute() && job.pid > 1;
}

bool launchInstall(const InstallJob& job) {
    return isSoundJob(job) && startDetached(installCommand(job));
}

bool launchAfterExit(const fs::path& root, int waitSeconds) {
    return startDetached(relaunchCommand(root, ::getpid(), waitSeconds));
}

namespace {

// The process id that follows prefix in name, when all the rest is one.
std::optional<pid_t> pidAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc{} || end != name.data() + name.size() || pid <= 1)
        return std::nullopt;
    return pid;
}

// A process that is gone. This one's own names are left alone even when an
// earlier process with the same id left them: this process may be using
// them by now (the clean-up runs beside its start), and the update and the
// move clear their own names before they use them.
bool isGone(pid_t pid) {
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string workFolderPrefix(pid_t pid) {
    return "noravi-update-" + std::to_string(pid) + "-";
}

void removeLeftovers(const fs::path& root, const fs::path& workRoot) {
    std::error_code ec;
    if (!root.empty()) {
        for (const auto& entry : fs::directory_iterator(root.parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            for (std::string_view prefix : {".noravi-new-", ".noravi-bak-", ".noravi-install-", ".noravi-old-"}) {
                const auto pid = pidAfter(name, prefix);
                if (pid && isGone(*pid)) {
                    std::error_code removeError;
                    fs::remove_all(entry.path(), removeError);
                }
            }
        }
    }
    if (workRoot.empty())
        return;
    for (const auto& entry : fs::directory_iterator(workRoot, ec)) {
        const std::string name = entry.path().filename().string();
        // noravi-update-PID-XXXXXX: the part after the id is mkdtemp's.
        const auto dash = name.rfind('-');
        const auto pid = dash == std::string::npos ? std::nullopt : pidAfter(std::string_view(name).substr(0, dash), "noravi-update-");
        struct stat st {};
        if (pid && isGone(*pid) && ::lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid()) {
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
        }
    }
}

bool restoreProgramFolder(const fs::path& root) {
    std::error_code ec;
    if (!root.is_absolute() || !root.has_filename() ||
        fs::symlink_status(root, ec).type() != fs::file_type::not_found)
        return false;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.parent_path(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (std::string_view prefix : {".noravi-bak-", ".noravi-old-", ".noravi-new-", ".noravi-install-"}) {
        for (const auto& name : names) {
            const auto pid = pidAfter(name, prefix);
            const fs::path copy = root.parent_path() / name;
            if (pid && isGone(*pid) && isWholeCopy(copy) && placeFolder(copy, root)) {
                removeLeftovers(root, {});
                return true;
            }
        }
    }
    return false;
}

}  // namespace update
