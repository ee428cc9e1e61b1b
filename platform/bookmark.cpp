/*
 * Remembers a file by path and by file system identity, so that it can be found again after a
 * move. make writes a JSON record of the path, device, inode and, where known, birth time. resolve
 * tries the recorded path first, then searches near it within a fixed budget, and falls back to
 * whatever now stands at the path. The base64 helpers turn such bytes into text and back, and
 * refuse malformed text.
 */
#include "platform/bookmark.h"

#include "platform/json_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>

namespace platform::bookmark {

namespace {

struct Identity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    // Both birth time parts are set together or both left empty; sameItem relies on this when it
    // tests only the seconds.
    std::optional<int64_t> btimeSec;
    std::optional<uint32_t> btimeNsec;
};

std::optional<Identity> identityOf(const std::string& path, bool followLinks) {
    struct statx sx;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    Identity id;
    // Major and minor numbers share one integer, major in the upper 32 bits: device 8:1 becomes
    // 34359738369. Stored records hold this form, so changing it would stop them matching.
    id.dev = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id.ino = sx.stx_ino;
    // The mask tells what the file system really supplied; without this bit the birth time field
    // means nothing.
    if (sx.stx_mask & STATX_BTIME) {
        id.btimeSec = sx.stx_btime.tv_sec;
        id.btimeNsec = sx.stx_btime.tv_nsec;
    }
    return id;
}

// Inode numbers are reused at once on some file systems, so when both sides
// know the birth time it must match too.
bool sameItem(const Identity& want, const Identity& have) {
    if (want.dev != have.dev || want.ino != have.ino)
        return false;
    // If either side lacks the birth time, device and inode alone decide.
    if (want.btimeSec && have.btimeSec)
        return *want.btimeSec == *have.btimeSec && want.btimeNsec == have.btimeNsec;
    return true;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    // The parent of "/a" is "/", not an empty string, and the root is its own parent.
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string join(const std::string& dir, const char* name) {
    std::string out = dir;
    if (out != "/")
        out += '/';
    out += name;
    return out;
}

// Breadth-first below start, at most maxDepth levels and maxEntries entries,
// never following links. Items on another device are not descended into.
std::optional<std::string> searchBelow(const std::string& start, const Identity& want, int maxDepth,
                                       size_t& budget, const std::string& skip) {
    // Entries of the start folder are level 1, so a maxDepth of 2 looks at start/x and start/x/y
    // but no deeper.
    std::deque<std::pair<std::string, int>> queue{{start, 1}};
    while (!queue.empty() && budget > 0) {
        // This copies the pair; a reference into the queue would dangle after the pop.
        auto [dir, depth] = queue.front();
        queue.pop_front();
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        while (struct dirent* e = readdir(d)) {
            if (budget == 0)
                break;
            std::string_view name(e->d_name);
            if (name == "." || name == "..")
                continue;
            // The budget belongs to the caller and is shared between searches. Each entry costs
            // one, including a skipped one.
            --budget;
            std::string child = join(dir, e->d_name);
            // The skipped folder is neither compared nor entered.
            if (child == skip)
                continue;
            // The entry's inode number comes with the listing; only a match
            // costs a look at the item itself.
            if (e->d_ino == want.ino) {
                // Links are not followed here, so a symbolic link to the wanted item is not taken
                // for the item itself.
                std::optional<Identity> id = identityOf(child, false);
                if (id && sameItem(want, *id)) {
                    closedir(d);
                    return child;
                }
            }
            bool isFolder = e->d_type == DT_DIR;
            // Some file systems leave the type out of the listing. lstat then decides, and a link
            // to a folder still does not count as a folder.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                isFolder = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (depth < maxDepth && isFolder)
                queue.emplace_back(child, depth + 1);
        }
        closedir(d);
    }
    return std::nullopt;
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string> make(const std::string& path) {
    // JSON text must be UTF-8, and dump would throw on a path that is not.
    if (path.empty() || path[0] != '/' || !g_utf8_validate_len(path.data(), path.size(), nullptr))
        return std::nullopt;
    // Follows links, so for a symbolic link the record holds the link's path but its target's
    // identity.
    std::optional<Identity> id = identityOf(path, true);
    if (!id)
        return std::nullopt;
    nlohmann::json record = {{"path", path}, {"dev", id->dev}, {"ino", id->ino}};
    if (id->btimeSec) {
        record["btime"] = *id->btimeSec;
        record["btimeNsec"] = *id->btimeNsec;
    }
    return record.dump();
}

std::optional<std::string> resolve(std::string_view bytes) {
    std::optional<nlohmann::json> parsed = parseJSONText(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::json& record = *parsed;
    auto path = record.find("path");
    auto dev = record.find("dev");
    auto ino = record.find("ino");
    // A negative or fractional device or inode is refused, as is a record without them. A bad
    // birth time further down is merely ignored.
    if (path == record.end() || !path->is_string() || dev == record.end() || !dev->is_number_unsigned() ||
        ino == record.end() || !ino->is_number_unsigned())
        return std::nullopt;
    const std::string old = path->get<std::string>();
    if (old.empty() || old[0] != '/')
        return std::nullopt;
    Identity want;
    want.dev = dev->get<uint64_t>();
    want.ino = ino->get<uint64_t>();
    auto bt = record.find("btime");
    auto btn = record.find("btimeNsec");
    if (bt != record.end() && bt->is_number_integer() && btn != record.end() && btn->is_number_unsigned() &&
        btn->get<uint64_t>() < 1000000000) {
        want.btimeSec = bt->get<int64_t>();
        want.btimeNsec = static_cast<uint32_t>(btn->get<uint64_t>());
    }

    // Follows links as make does, otherwise an unmoved link would not match its own record.
    std::optional<Identity> now = identityOf(old, true);
    if (now && sameItem(want, *now))
        return old;
    // The item moved: look around its old place, nearest first.
    size_t budget = 20000;
    const std::string parent = parentOf(old);
    // For "/home/u/docs/a.md" this looks two levels below "/home/u/docs". The next search starts
    // at "/home/u", leaves out "docs" and has only the rest of the budget.
    if (auto hit = searchBelow(parent, want, 2, budget, ""))
        return hit;
    if (parent != "/") {
        if (auto hit = searchBelow(parentOf(parent), want, 2, budget, parent))
            return hit;
    }
    // Something else stands at the old path, as after a save that replaces the file by renaming a
    // new one over it. It is accepted only now, so a moved original that was found wins over it.
    if (now)
        return old;
    return std::nullopt;
}

std::string base64Encode(std::string_view bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<std::string> base64DecodeStrict(std::string_view text) {
    // The checks come before decoding because g_base64_decode skips characters it does not know
    // instead of failing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Padding may stand only in the last two places: "QQ==" passes, "Q===" fails at its
            // second character. Any other character after a "=" fails below, as in "QQ=A".
            if (i + 2 < text.size())
                return std::nullopt;
            ++padding;
        } else if (padding > 0 || !isBase64Char(c)) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    if (text.empty())
        return std::string();
    // GLib needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    gsize length = 0;
    guchar* raw = g_base64_decode(copy.c_str(), &length);
    // The length is passed on because the decoded bytes may contain zeros.
    std::string out(reinterpret_cast<const char*>(raw), length);
    g_free(raw);
    return out;
}

}  // namespace platform::bookmark
