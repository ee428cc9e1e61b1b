/*
 * Decides whether two path texts mean the same place, at two depths. The FS half works on text
 * without touching the disk: norm reduces a path to one absolute form, and most of its other path
 * functions compare or cut that form. The Paths half asks the file system: canonical resolves
 * links, key adds Unicode composition and case folding, and same falls back to comparing keys when
 * the texts differ. No state is kept between calls, so an answer holds only while the disk stays
 * as it was.
 */
#include "store/paths.h"

#include "platform/dirs.h"
#include "platform/volume.h"
#include "store/unicode.h"

#include <glib.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <vector>

namespace FS {

namespace {

// The pieces are views into path, so that text must outlive them. "/a//b/" gives "a" and "b".
std::vector<std::string_view> parts(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos)
            j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (!part.empty())
            out.push_back(part);
        i = j + 1;
    }
    return out;
}

// Whether the text at offset starts a new user-perceived character, so a
// prefix that ends there does not cut a letter from its combining mark.
bool startsCharacter(std::string_view s, size_t offset) {
    if (offset >= s.size())
        return true;
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    if (c < 0)
        return true;
    return !u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) &&
           u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_SPACING_MARK &&
           u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_ZWJ;
}

}  // namespace

std::string norm(std::string_view path) {
    std::vector<std::string_view> stack;
    for (std::string_view part : parts(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // At the top there is nothing left to remove, so "/../a" gives "/a".
            if (!stack.empty())
                stack.pop_back();
            continue;
        }
        stack.push_back(part);
    }
    if (stack.empty())
        return "/";
    std::string out;
    out.reserve(path.size() + 1);
    for (std::string_view part : stack) {
        out += '/';
        out += part;
    }
    return out;
}

bool isInside(std::string_view path, std::string_view root) {
    if (root.empty())
        return false;
    std::string p = norm(path);
    // The added slash keeps "/ab" from counting as inside "/a". For the root "/" it gives "//",
    // which no normalised path starts with.
    std::string r = norm(root) + "/";
    if (p.starts_with(r))
        return startsCharacter(p, r.size());
    // The bytes did not match, so both are composed: an accented letter written as one code point
    // or as two then compares equal.
    p = nfc(p);
    r = nfc(r);
    return p.starts_with(r) && startsCharacter(p, r.size());
}

std::string lastComponent(std::string_view path) {
    std::string p = norm(path);
    if (p == "/")
        return p;
    return p.substr(p.find_last_of('/') + 1);
}

std::string parentPath(std::string_view path) {
    std::string p = norm(path);
    size_t slash = p.find_last_of('/');
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string formerPath(std::string_view item, std::string_view oldPath, std::string_view newPath) {
    // With oldPath "/w/a" and newPath "/w/b", the item "/w/b/c.md" gives "/w/a/c.md".
    if (item.starts_with(newPath))
        return std::string(oldPath).append(item.substr(newPath.size()));
    return std::string(oldPath);
}

std::string relativeName(std::string_view path, std::string_view root) {
    std::string p = norm(path);
    std::string r = norm(root) + "/";
    if (r != "//") {
        if (p.starts_with(r) && startsCharacter(p, r.size()))
            return p.substr(r.size());
        // Here the prefix matches only after composition, so it may take a different number of
        // bytes in p than in r. Characters are counted instead, since both spellings hold equally
        // many.
        if (isInside(p, root))
            return p.substr(graphemeOffset(p, graphemeCount(r)));
    }
    return lastComponent(p);
}

std::string docKey(std::string_view text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                             reinterpret_cast<const guchar*>(text.data()), text.size());
    // The digest has 64 hexadecimal digits; the first half is copied before GLib's buffer is
    // freed.
    std::string out(hex, 32);
    g_free(hex);
    return out;
}

std::string fitName(std::string_view name, std::string_view suffix) {
    if (name.size() + suffix.size() <= kNameMax)
        return std::string(name) + std::string(suffix);
    const std::string tag = "~" + docKey(name).substr(0, 16);
    // With ".json" the tag takes 17 bytes and the suffix 5, which leaves 255 - 22 = 233 for the
    // name. The min keeps the unsigned subtraction from wrapping.
    const std::size_t room = kNameMax - std::min(kNameMax, tag.size() + suffix.size());
    return std::string(name.substr(0, cutOffset(name, room))) + tag + std::string(suffix);
}

}  // namespace FS

namespace Paths {

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// realpath() of an existing path. One open and one readlink of the kernel's
// own answer cost far fewer system calls than realpath's walk, which reads
// every component as a possible link; realpath remains the fallback.
std::optional<std::string> resolveExisting(const std::string& p) {
    // O_PATH needs no read permission on the file itself and still follows links, so the
    // descriptor stands for the final target.
    int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    // readlink adds no terminator and cuts silently, so an answer that fills the buffer may be
    // incomplete and is not accepted below.
    ssize_t n = ::readlink(link, buf, sizeof buf);
    ::close(fd);
    // The kernel marks unreachable or deleted names; those go the slow way.
    if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
        std::string out(buf, static_cast<size_t>(n));
        if (!out.ends_with(" (deleted)"))
            return out;
    }
    if (realpath(p.c_str(), buf))
        return std::string(buf);
    return std::nullopt;
}

}  // namespace

std::string canonical(std::string_view path) {
    std::string p = FS::norm(path);
    // Missing components are gathered from last to first, hence the reverse walks. If "/l" links
    // to "/data" and "new" does not exist, "/l/new/a.md" gathers "a.md" and "new" and gives
    // "/data/new/a.md".
    std::vector<std::string> tail;
    while (p != "/" && !p.empty()) {
        if (std::optional<std::string> resolved = resolveExisting(p)) {
            std::string out = std::move(*resolved);
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
                out += '/';
                out += *it;
            }
            // A link to the root resolves to "/", and joining the tail then gives "//a"; repeated
            // slashes are reduced to one.
            std::string clean;
            clean.reserve(out.size());
            for (char c : out)
                if (!(c == '/' && !clean.empty() && clean.back() == '/'))
                    clean += c;
            return clean;
        }
        size_t slash = p.find_last_of('/');
        tail.push_back(p.substr(slash + 1));
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
    }
    std::string out;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        out += '/';
        out += *it;
    }
    return out.empty() ? std::string("/") : out;
}

bool isCaseInsensitiveVolume(std::string_view path) {
    // The nearest existing ancestor (or the path itself) answers for the volume.
    std::string_view p = path;
    while (!p.empty() && p != "/" && !exists(std::string(p))) {
        size_t slash = p.find_last_of('/');
        p = (slash == std::string_view::npos || slash == 0) ? std::string_view("/") : p.substr(0, slash);
    }
    std::optional<bool> sensitive = platform::volume::supportsCaseSensitiveNames(p.empty() ? "/" : std::string(p));
    return !sensitive.value_or(false);
}

std::string key(std::string_view path) {
    // Links are resolved before composing, because a name stored decomposed may not be found under
    // its composed spelling.
    std::string n = FS::nfc(canonical(path));
    if (isCaseInsensitiveVolume(n))
        return FS::lowerRoot(n);
    return n;
}

bool same(std::string_view a, std::string_view b) {
    if (FS::sameText(a, b))
        return true;
    return key(a) == key(b);
}

bool isInTrash(std::string_view path) {
    if (path.find("/.Trash/") != std::string_view::npos || path.find("/.Trashes/") != std::string_view::npos)
        return true;
    // This folder must stand at the start of the path, while the other trash names match anywhere
    // in it.
    std::string own = platform::dirs::dataHome() + "/Trash/";
    if (path.starts_with(own))
        return true;
    std::string mountTrash = "/.Trash-" + std::to_string(getuid()) + "/";
    return path.find(mountTrash) != std::string_view::npos;
}

}  // namespace Paths
