#include "update/prepare.h"

#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "update/bundle.h"
#include "update/move.h"
#include "update/verify.h"

#include <archive.h>
#include <archive_entry.h>
#include <glib.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace update {
namespace {

namespace fs = std::filesystem;

struct ReadArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string checksumMessage() {
    return platform::tr("Update verification failed (checksum mismatch).", "更新校验失败（SHA-256 不匹配）。");
}
std::string unpackMessage() {
    return platform::tr("Could not unpack the downloaded update.", "无法解压更新安装包。");
}
std::string missingMessage() {
    return platform::tr("The update package did not contain noravi.", "更新包中未找到 noravi。");
}
std::string signatureMessage() {
    return platform::tr("Update signature verification failed.", "更新包签名校验失败。");
}
std::string signerMessage() {
    return platform::tr("Update developer signature did not match.", "更新包开发者签名不匹配。");
}
std::string stageMessage() {
    return platform::tr("Could not stage the new version beside the installed one.", "无法在目标目录准备新版本。");
}
std::string outsideMessage() {
    return platform::tr("The update package names a file outside its folder.", "更新包中有文件位于其文件夹之外。");
}
std::string forbiddenMessage() {
    return platform::tr("The update package holds an item no program folder may hold (a device, a pipe, a hard link "
                        "or a set-id file).",
                        "更新包中含有程序文件夹不应包含的项目（设备、管道、硬链接或 set-id 文件）。");
}
std::string tooLargeMessage() {
    return platform::tr("The update package unpacks to more files or more bytes than an update may have.",
                        "更新包解压后的文件数量或大小超出了更新的上限。");
}
std::string linkMessage() {
    return platform::tr("The update package holds a link that leads out of its folder.",
                        "更新包中含有指向其文件夹之外的链接。");
}
std::string releaseMessage() {
    return platform::tr("The update package holds another release than the one announced.",
                        "更新包中的版本与发布的版本不符。");
}
std::string programMessage() {
    return platform::tr("The update package has no noravi program that can run (bin/noravi).",
                        "更新包中没有可运行的 noravi 程序（bin/noravi）。");
}
std::string unlistedMessage() {
    return platform::tr("The update package's folder holds files that its list of files does not name.",
                        "更新包的文件夹中含有其文件清单未列出的文件。");
}
std::string runningMessage() {
    return platform::tr("The folder noravi runs from holds files that are not noravi's, so it is not replaced.",
                        "noravi 所在的文件夹中含有不属于 noravi 的文件，因此不会被替换。");
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A name inside the archive's folder: relative, no "..", not empty.
bool isInsideName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    while (!name.empty()) {
        const auto slash = name.find('/');
        if (name.substr(0, slash) == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        name.remove_prefix(slash + 1);
    }
    return true;
}

// The parts of a relative path, "." and empty ones dropped.
void appendParts(std::deque<std::string>& parts, const fs::path& path) {
    for (const auto& part : path)
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
}

// Whether the link at rel (below root) stays inside root: its target is
// resolved as if root were the file system's root, following the links it
// passes, so that no ".." climbs above root on the way and no link is
// absolute. What lies above root, and root's own name, play no part.
bool linkStaysInside(const fs::path& root, const fs::path& rel) {
    std::deque<std::string> pending;
    appendParts(pending, rel);
    std::vector<std::string> resolved;
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            if (resolved.empty())
                return false;
            resolved.pop_back();
            continue;
        }
        fs::path here = root;
        for (const auto& r : resolved)
            here /= r;
        here /= part;
        struct stat st {};
        if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved.push_back(part);
            continue;
        }
        // As the kernel does, a chain of links ends somewhere.
        std::error_code ec;
        const fs::path target = fs::read_symlink(here, ec);
        if (ec || target.empty() || target.is_absolute() || ++hops > 40)
            return false;
        std::deque<std::string> spliced;
        appendParts(spliced, target);
        pending.insert(pending.begin(), spliced.begin(), spliced.end());
    }
    return true;
}

// No file or folder writable by anyone but its owner, and each one the
// owner's to read (and to enter and change, a folder), whatever the archive
// or the umask said. Links have no modes of their own.
void normaliseModes(const fs::path& root) {
    std::error_code ec;
    ::chmod(root.c_str(), 0755);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        const mode_t own = S_ISDIR(st.st_mode) ? 0700 : 0600;
        ::chmod(it->path().c_str(), (st.st_mode & 0755) | own);
    }
}

PrepResult failure(std::string message) {
    return PrepResult{std::nullopt, std::move(message)};
}

// The program folder in the unpacked folder: "noravi" when it is a folder,
// else the first folder (by name) that carries a manifest.
std::optional<std::string> findBundle(const std::string& unpacked) {
    struct stat st {};
    if (::lstat((unpacked + "/noravi").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return unpacked + "/noravi";
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(unpacked, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        if (readManifest(unpacked + "/" + name))
            return unpacked + "/" + name;
    return std::nullopt;
}

}  // namespace

Unpack unpackZip(const std::string& archivePath, const std::string& dest, const UnpackLimits& limits) {
    const std::string root = realPath(dest);
    if (root.empty())
        return Unpack::failed;
    std::unique_ptr<archive, ReadArchiveFree> in(archive_read_new());
    std::unique_ptr<archive, WriteArchiveFree> out(archive_write_disk_new());
    if (!in || !out)
        return Unpack::failed;
    archive_read_support_format_zip(in.get());
    // The archive's own names are checked before they are placed under the
    // destination (absolute, or with ".."), so that libarchive's guards see
    // the full path: no ".." in it and no link on the way to any item, so
    // nothing is written through a link the archive made.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return Unpack::failed;
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return Unpack::failed;
        const char* name = archive_entry_pathname(entry);
        if (!name || !isInsideName(name))
            return Unpack::outside;
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) || archive_entry_hardlink(entry) ||
            (archive_entry_mode(entry) & (S_ISUID | S_ISGID)))
            return Unpack::forbidden;
        // What an entry says it holds is checked before it is written, and
        // what it really holds while it is.
        if (++entries > limits.maxEntries ||
            (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
             static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxBytes - bytes))
            return Unpack::tooLarge;
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_pathname(entry, (root + "/" + name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return Unpack::failed;
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int b;
            while ((b = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (size > limits.maxBytes - bytes)
                    return Unpack::tooLarge;
                bytes += size;
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return Unpack::failed;
            }
            if (b != ARCHIVE_EOF)
                return Unpack::failed;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return Unpack::failed;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return Unpack::failed;
    // Folders the archive did not name were made with the umask's modes.
    normaliseModes(root);
    return Unpack::ok;
}

BundleCheck checkBundle(const std::string& rootPath) {
    const std::string real = realPath(rootPath);
    if (real.empty())
        return BundleCheck::noProgram;
    const fs::path root(real);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec)
        return BundleCheck::forbiddenItem;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return BundleCheck::forbiddenItem;
        struct stat st {};
        const fs::path& path = it->path();
        if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & (S_ISUID | S_ISGID)))
            return BundleCheck::forbiddenItem;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            continue;
        if (!S_ISLNK(st.st_mode))
            return BundleCheck::forbiddenItem;
        if (!linkStaysInside(root, path.lexically_relative(root)))
            return BundleCheck::linkOutside;
    }
    struct stat exe {};
    if (::lstat((real + "/bin/noravi").c_str(), &exe) != 0 || !S_ISREG(exe.st_mode) || !(exe.st_mode & S_IXUSR))
        return BundleCheck::noProgram;
    // A folder that lists what it holds can be updated in its turn.
    return holdsOnlyItsOwn(root) ? BundleCheck::sound : BundleCheck::unlisted;
}

PrepResult prepare(const PrepRequest& request) {
    const Release& release = request.release;
    // Without a key there is nothing to trust: no update is installed.
    if (request.trustedKey.empty())
        return failure(signatureMessage());
    switch (verifyArchive(request.archive, release, request.trustedKey)) {
    case ArchiveCheck::ok:
        break;
    case ArchiveCheck::checksumMismatch:
        return failure(checksumMessage());
    case ArchiveCheck::signatureInvalid:
        return failure(signatureMessage());
    }

    const std::string unpacked = request.workDir + "/stage";
    std::error_code ec;
    fs::create_directory(unpacked, ec);
    if (ec)
        return failure(unpackMessage());
    switch (unpackZip(request.archive, unpacked, request.limits)) {
    case Unpack::ok:
        break;
    case Unpack::failed:
        return failure(unpackMessage());
    case Unpack::outside:
        return failure(outsideMessage());
    case Unpack::forbidden:
        return failure(forbiddenMessage());
    case Unpack::tooLarge:
        return failure(tooLargeMessage());
    }

    const auto bundle = findBundle(unpacked);
    if (!bundle)
        return failure(missingMessage());
    // The folder must be the release the feed announced and that the
    // signature covers, made for the same key, and a sound program folder.
    const auto manifest = readManifest(*bundle);
    if (!manifest || manifest->name != "noravi" || manifest->version != release.version ||
        manifest->build != release.build)
        return failure(releaseMessage());
    if (manifest->keyId != keyIdOf(request.trustedKey))
        return failure(signerMessage());
    switch (checkBundle(*bundle)) {
    case BundleCheck::sound:
        break;
    case BundleCheck::forbiddenItem:
        return failure(forbiddenMessage());
    case BundleCheck::linkOutside:
        return failure(linkMessage());
    case BundleCheck::noProgram:
        return failure(programMessage());
    case BundleCheck::unlisted:
        return failure(unlistedMessage());
    }
    // Looked at again now: the install replaces the running copy's folder as
    // a whole, and things may have been put there since the offer.
    if (!holdsOnlyItsOwn(request.runningRoot))
        return failure(runningMessage());

    InstallJob staged = installJob(request.runningRoot, request.workDir, request.pid);
    fs::remove_all(staged.staged, ec);
    if (runToolAndWait({"/bin/cp", "-a", "-T", "--", *bundle, staged.staged.string()}) != 0) {
        fs::remove_all(staged.staged, ec);
        return failure(stageMessage());
    }
    return PrepResult{std::move(staged), {}};
}

}  // namespace update
