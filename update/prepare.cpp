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

bool isUnder(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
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

Unpack unpackZip(const std::string& archivePath, const std::string& dest) {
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
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return Unpack::failed;
        const char* name = archive_entry_pathname(entry);
        if (!name || !isInsideName(name))
            return Unpack::failed;
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) || archive_entry_hardlink(entry) ||
            (archive_entry_mode(entry) & (S_ISUID | S_ISGID)))
            return Unpack::forbidden;
        archive_entry_set_pathname(entry, (root + "/" + name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return Unpack::failed;
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int b;
            while ((b = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return Unpack::failed;
            if (b != ARCHIVE_EOF)
                return Unpack::failed;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return Unpack::failed;
    }
    return archive_write_close(out.get()) == ARCHIVE_OK ? Unpack::ok : Unpack::failed;
}

bool isSoundBundle(const std::string& rootPath) {
    const std::string real = realPath(rootPath);
    if (real.empty())
        return false;
    const fs::path root(real);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        struct stat st {};
        const fs::path& path = it->path();
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        if (st.st_mode & (S_ISUID | S_ISGID))
            return false;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            continue;
        if (!S_ISLNK(st.st_mode))
            return false;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec || target.empty() || target.is_absolute())
            return false;
        // By its text and, when it leads somewhere, by where it really ends
        // up: links in between may climb further than the text shows.
        if (!isUnder((path.parent_path() / target).lexically_normal(), root))
            return false;
        const std::string resolved = realPath(path);
        if (!resolved.empty() && !isUnder(fs::path(resolved), root))
            return false;
    }
    struct stat exe {};
    return ::lstat((real + "/bin/noravi").c_str(), &exe) == 0 && S_ISREG(exe.st_mode) && (exe.st_mode & S_IXUSR);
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
    switch (unpackZip(request.archive, unpacked)) {
    case Unpack::ok:
        break;
    case Unpack::failed:
        return failure(unpackMessage());
    case Unpack::forbidden:
        return failure(signatureMessage());
    }

    const auto bundle = findBundle(unpacked);
    if (!bundle)
        return failure(missingMessage());
    // The folder must be the release the feed announced and that the
    // signature covers, a sound program folder, and made for the same key.
    const auto manifest = readManifest(*bundle);
    if (!manifest || manifest->name != "noravi" || manifest->version != release.version ||
        manifest->build != release.build || !isSoundBundle(*bundle))
        return failure(signatureMessage());
    if (manifest->keyId != keyIdOf(request.trustedKey))
        return failure(signerMessage());

    InstallJob staged = installJob(request.runningRoot, request.workDir, request.pid);
    fs::remove_all(staged.staged, ec);
    if (runToolAndWait({"/bin/cp", "-a", "-T", "--", *bundle, staged.staged.string()}) != 0) {
        fs::remove_all(staged.staged, ec);
        return failure(stageMessage());
    }
    return PrepResult{std::move(staged), {}};
}

}  // namespace update
