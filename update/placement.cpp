/*
 * Judges where the running copy lies, and from that whether it can be updated in place or should
 * be offered a move. placementOf() collects the facts into a Placement, from which installPlan()
 * and shouldOfferMove() decide. At most one of them says yes, as they need opposite values of
 * onDiskImageOrTranslocated.
 */
#include "update/placement.h"

#include <glib.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace update {

namespace fs = std::filesystem;

bool isRemovablePlace(const fs::path& path) {
    // Normalising first makes /media/../home/x count as /home/x; a bare /mnt does not match, for
    // want of the closing slash.
    const std::string p = path.lexically_normal().string();
    for (std::string_view mount : {"/media/", "/run/media/", "/mnt/"})
        if (p.starts_with(mount))
            return true;
    return false;
}

bool isReadOnlyFileSystem(const fs::path& path) {
    struct statvfs st {};
    // A failed statvfs() counts as not read-only.
    return ::statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

bool isOnDiskImageOrTranslocated(const fs::path& root) {
    return isRemovablePlace(root) || isReadOnlyFileSystem(root);
}

bool isWritable(const fs::path& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

Placement placementOf(const std::optional<Bundle>& running, const Writable& writable) {
    if (!running)
        return {};
    // Positional: the values must keep the order of Placement's fields, as swapped bools would
    // still compile.
    return Placement{true, isOnDiskImageOrTranslocated(running->root), writable(running->root.parent_path()),
                     writable(running->root), holdsOnlyItsOwn(running->root)};
}

std::optional<std::string> httpsOnly(std::string_view url) {
    // g_uri_parse() needs a terminated string, which a view does not promise.
    const std::string text(url);
    // GLib's parser lets spaces and control characters through; a URL holds none.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri || g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") != 0 || !g_uri_get_host(uri) ||
        !*g_uri_get_host(uri))
        return std::nullopt;
    return text;
}

std::optional<InstallPlan> installPlan(const Release& release, const Placement& placement) {
    if (!release.zipUrl || !release.zipSha256)
        return std::nullopt;
    auto url = httpsOnly(*release.zipUrl);
    auto digest = normalizedDigest(*release.zipSha256);
    if (!url || !digest || !placement.bundle || !placement.ownFolder || placement.onDiskImageOrTranslocated ||
        !placement.folderWritable || !placement.rootWritable)
        return std::nullopt;
    return InstallPlan{std::move(*url), std::move(*digest)};
}

bool shouldOfferMove(const Placement& placement, bool suppressed, bool offeredThisRun) {
    // Write access plays no part here; moveToApplications() checks the folder it copies into
    // itself.
    return placement.bundle && placement.ownFolder && placement.onDiskImageOrTranslocated && !suppressed &&
           !offeredThisRun;
}

}  // namespace update
