/*
 * Walks a folder through directory descriptors and, in the same pass, sums a signature and
 * optionally builds the JSON nodes. folderTree marks the top folder as visited, lets scanTree run
 * the recursive Walk::scan, then adds the terms for a missing folder and the pins files. The set
 * of visited folders is shared by the whole walk. Terms are added with wrapping unsigned
 * arithmetic, so the order in which entries are read does not matter. Whatever decides if an entry
 * is listed must not depend on withNodes, or the two modes would give different signatures.
 */
#include "store/tree.h"

#include "store/dirwalk.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/unicode.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace FS {

namespace {

// A folder's term holds no mtime, so the signature changes when a folder appears or goes, but not
// merely because its own mtime moved.
constexpr std::uint64_t kFolderSalt = 0x5bd1;
// The term of a listed folder that is not there: it lists nothing, like an
// empty one, and must still tell the window that it went.
constexpr std::uint64_t kMissingTerm = 0x6d697373696e6721;

std::uint64_t bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// The millisecond term of a "pins.json": mtime × 1000, truncated toward zero.
std::uint64_t pinsTerm(const std::string& folder) {
    // For "/" the base becomes empty, so the path built below does not start with two slashes.
    std::string base = norm(folder);
    if (base == "/")
        base.clear();
    // 1.2345 seconds gives 1234. The bound lies just under 2^63, which keeps the cast defined, and
    // going through the signed type also keeps it defined for times before 1970.
    double ms = mtime(base + "/" + metaDirName(folder) + "/pins.json") * 1000.0;
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
        return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(ms));
}

struct Walk {
    DirIDSet& visited;
    std::uint64_t sig = 0;
    bool withNodes = false;

    // Lists the folder open at fd (taking it over), appending nodes to out
    // when building them. Answers how many nodes the folder has and the
    // newest mtime among them.
    std::size_t scan(int fd, const std::string& path, nlohmann::json* out, double& newest) {
        std::size_t count = 0;
        newest = 0;
        forEachEntry(fd, [&](const DirEntry& e) {
            if (e.name[0] == '.')
                return;
            const std::string name(e.name);
            std::string child;
            child.reserve(path.size() + 1 + name.size());
            child.append(path).append(1, '/').append(name);
            if (e.isDir) {
                // Tested before the folder is examined or opened, so nothing below it is walked or
                // counted.
                if (e.name == "node_modules")
                    return;
                EntryTimes own;
                std::optional<DirID> id = statDir(fd, name, own);
                // Inserting fails for a folder already entered. That ends link loops, and a folder
                // reachable by two paths is listed only under the first one met.
                if (!id || !visited.insert(*id).second)
                    return;
                nlohmann::json children = withNodes ? nlohmann::json::array() : nlohmann::json();
                double childNewest = 0;
                std::size_t n = 0;
                // A folder that cannot be opened stays at n = 0 and is listed like an empty one.
                int sub = openDirAt(fd, name);
                if (sub >= 0)
                    n = scan(sub, child, withNodes ? &children : nullptr, childNewest);
                // With n at 0 the inner scan has added no term either, so leaving the folder out
                // needs nothing undone. An empty subfolder counts as a node and is enough to keep
                // "assets" listed.
                if (n == 0 && e.name == "assets")
                    return;
                sig += pathHash(child) ^ kFolderSalt;
                // A folder shows the newest time found below it: documents at 10 and 30 give 30,
                // even if its own mtime is 50. Its own time serves only when it has no nodes.
                double folderMtime = n > 0 ? childNewest : own.mtime;
                if (out) {
                    out->push_back({{"name", name},
                                    {"path", std::move(child)},
                                    {"dir", true},
                                    {"children", std::move(children)},
                                    {"mtime", folderMtime},
                                    {"ctime", own.birth ? *own.birth : own.mtime}});
                }
                // The first node sets the value outright; comparing it with the initial 0 would
                // hide times before 1970.
                newest = count == 0 ? folderMtime : std::max(newest, folderMtime);
                ++count;
                return;
            }
            if (!isMarkdownName(e.name))
                return;
            EntryTimes t = fileTimes(fd, e.name);
            // Must stay the same formula as docSigTerm, which is used to adjust a stored signature
            // without a new walk.
            sig += pathHash(child) ^ bits(t.mtime);
            if (out) {
                out->push_back({{"name", name},
                                {"path", std::move(child)},
                                {"dir", false},
                                {"mtime", t.mtime},
                                {"ctime", t.birth ? *t.birth : t.mtime}});
            }
            newest = count == 0 ? t.mtime : std::max(newest, t.mtime);
            ++count;
        });
        return count;
    }
};

}  // namespace

bool isMarkdownName(std::string_view name) {
    auto endsWith = [](std::string_view s, std::string_view suffix) {
        if (s.size() < suffix.size())
            return false;
        // Only the name is lowercased, so the suffix must be passed in lower case.
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = s[s.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i])
                return false;
        }
        return true;
    };
    if (endsWith(name, ".md") || endsWith(name, ".markdown"))
        return true;
    // A few non-ASCII letters lowercase to ASCII ones (the Kelvin sign to
    // "k"); only then is the full mapping worth asking.
    std::string_view tail = name.size() > 12 ? name.substr(name.size() - 12) : name;
    // Twelve bytes are enough: ".markdown" has 9, and a Kelvin sign in place of the "k" takes 3
    // bytes instead of 1, making 11.
    for (unsigned char c : tail) {
        if (c >= 0x80) {
            std::string lower = lowerRoot(name);
            return lower != name && (endsWith(lower, ".md") || endsWith(lower, ".markdown"));
        }
    }
    return false;
}

std::optional<DirID> dirID(const std::string& path) {
    EntryTimes ignored;
    // AT_FDCWD makes a relative path resolve against the current directory.
    return statDir(AT_FDCWD, path, ignored);
}

std::uint64_t pathHash(std::string_view path) {
    return static_cast<std::uint64_t>(std::hash<std::string_view>()(path));
}

std::int64_t docSigTerm(std::string_view path, double mtime) {
    return static_cast<std::int64_t>(pathHash(path) ^ bits(mtime));
}

std::int64_t sigAdd(std::int64_t a, std::int64_t b) {
    // Unsigned addition wraps where signed addition would be undefined: INT64_MAX plus 1 becomes
    // INT64_MIN, and sigSub leads back exactly.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t sigSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

nlohmann::json scanTree(const std::string& folder, DirIDSet& visited, std::int64_t& signature,
                        bool withNodes) {
    nlohmann::json nodes = nlohmann::json::array();
    // The sum starts from the caller's signature, and a folder that cannot be opened leaves it
    // unchanged. The folder's own ID is not inserted here, so the caller must do that to stop a
    // link back to it from being entered.
    Walk walk{visited, static_cast<std::uint64_t>(signature), withNodes};
    int fd = openWalkRoot(folder);
    if (fd >= 0) {
        double newest = 0;
        walk.scan(fd, folder, withNodes ? &nodes : nullptr, newest);
    }
    signature = static_cast<std::int64_t>(walk.sig);
    return nodes;
}

TreeListing folderTree(const std::string& folder, bool withNodes) {
    DirIDSet visited;
    const std::optional<DirID> id = dirID(folder);
    if (id)
        visited.insert(*id);
    TreeListing out;
    std::int64_t sig = 0;
    nlohmann::json nodes = scanTree(folder, visited, sig, withNodes);
    std::uint64_t total = static_cast<std::uint64_t>(sig);
    if (!id)
        total += kMissingTerm;
    total += pinsTerm(folder);
    // When the listed folder is itself the writing folder, its pins term goes in twice, the same
    // way on each call.
    if (std::string writing = root(); !writing.empty())
        total += pinsTerm(writing);
    out.signature = static_cast<std::int64_t>(total);
    if (withNodes)
        out.tree = std::move(nodes);
    return out;
}

}  // namespace FS
