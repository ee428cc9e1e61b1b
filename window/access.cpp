/*
 * Decides whether a path named by a page may be read, changed, created in or served, given what
 * one window has been granted. Each rule first refuses paths that are not in plain form, then
 * works out the key of the place the kernel would arrive at, and compares that key with the keys
 * of granted folders and files. The writing and rescue folders are looked up at each check, while
 * the rest arrives by reference in AccessPlaces. The DocWin and AppDelegate members at the end
 * only supply their state to these rules.
 */
#include "window/access.h"

#include "store/fileio.h"
#include "store/paths.h"
#include "store/root.h"
#include "store/support.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <glib.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

bool isPathInside(std::string_view path, std::string_view folder) {
    // Without the first test an empty folder would hold every absolute path, since the empty
    // prefix matches and path[0] is '/'.
    if (folder.empty() || folder == "/")
        return false;
    if (path == folder)
        return true;
    // The slash test stops a mere name prefix: "/w/notes2" starts with "/w/notes", but the next
    // byte is '2'. The size test must come first, as it keeps that index in range.
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

const std::set<std::string, std::less<>>& imageExtensions() {
    static const std::set<std::string, std::less<>> set = {"png",  "jpg", "jpeg", "gif",  "webp", "heic",
                                                           "heif", "tif", "tiff", "bmp", "svg"};
    return set;
}

// Only the last component counts, so "/a.b/c" gives "", while "/a/Pic.old.PNG" gives "png".
std::string lowercaseExtension(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A name that only starts with a dot (".png") has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return "";
    // The length is passed because a string_view need not end in a NUL.
    platform::GCharPtr lower(g_utf8_strdown(name.data() + dot + 1, static_cast<gssize>(name.size() - dot - 1)));
    return lower ? std::string(lower.get()) : std::string();
}

bool isPagePath(const std::optional<std::string>& path) {
    if (!path || path->empty() || (*path)[0] != '/')
        return false;
    // A std::string can carry a NUL, but calls taking c_str() stop at it and would see a shorter
    // path than the one checked.
    if (path->find('\0') != std::string::npos)
        return false;
    return FS::norm(*path) == *path;
}

namespace {

// The path with each symbolic link that the kernel would follow but that
// points at nothing yet replaced by its target, left to right. The key
// stops at the nearest existing ancestor, so without this a dangling link
// inside a granted folder would pass as an item of that folder while a
// write through it creates a file wherever it points.
std::string followDanglingLinks(std::string path) {
    // Each round replaces one link. The limit ends the work on links that point at each other,
    // which would otherwise go on forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // stat follows links, so success means that the whole path resolves and no dangling link
        // is left in it.
        if (::stat(path.c_str(), &st) == 0)
            return path;
        std::optional<std::string> next;
        // The search starts after the root slash, so "/w/a/b" is tried as "/w", "/w/a" and
        // "/w/a/b". The first link met is replaced, and the next round starts over on the new
        // path.
        for (size_t slash = 0; !next;) {
            slash = path.find('/', slash + 1);
            const std::string head = path.substr(0, slash);
            if (::lstat(head.c_str(), &st) != 0)
                break;  // missing: nothing below it exists either
            if (S_ISLNK(st.st_mode)) {
                char buf[PATH_MAX];
                const ssize_t n = ::readlink(head.c_str(), buf, sizeof buf);
                // readlink adds no NUL and cuts a long target without an error, so a full buffer
                // is not taken for a complete target.
                if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
                    break;
                const std::string target(buf, static_cast<size_t>(n));
                const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
                // A relative target counts from the folder that holds the link: "/w/l/x.md" with l
                // pointing to "new" becomes "/w/new/x.md".
                next = (target[0] == '/' ? target : FS::parentPath(head) + "/" + target) + rest;
            }
            if (slash == std::string::npos)
                break;
        }
        if (!next)
            return path;
        path = std::move(*next);
    }
    return path;
}

std::string reachedKey(const std::string& path) {
    return Paths::key(followDanglingLinks(path));
}

// Takes the folder as a plain path and makes its key here, whereas insideGrantedDir expects a set
// that already holds keys.
bool insideKeyOf(const std::string& key, const std::string& folderPath) {
    return !folderPath.empty() && isPathInside(key, Paths::key(folderPath));
}

bool insideGrantedDir(const std::string& key, const std::set<std::string>& dirs) {
    for (const auto& d : dirs)
        if (!d.empty() && d != "/" && isPathInside(key, d))
            return true;
    return false;
}

// Inside the window's folder, the writing folder or a folder the user granted.
bool insideGrantedPlace(const std::string& key, const AccessPlaces& places) {
    return insideKeyOf(key, places.folder) || insideKeyOf(key, FS::root()) ||
           insideGrantedDir(key, places.grantedDirs);
}

std::string unsavedDir() {
    return FS::supportDir() + "/unsaved";
}

// Below one of the granted folders, and not that folder itself.
bool belowGrantedPlace(const std::string& key, const AccessPlaces& places) {
    // One match is enough: with "/w" and "/w/sub" both granted, "/w/sub" passes as an item of
    // "/w", but "/w" itself does not.
    auto below = [&](const std::string& folderKey) {
        return !folderKey.empty() && folderKey != "/" && key != folderKey && isPathInside(key, folderKey);
    };
    for (const std::string& f : {places.folder, FS::root(), unsavedDir()})
        if (!f.empty() && below(Paths::key(f)))
            return true;
    for (const auto& d : places.grantedDirs)
        if (below(d))
            return true;
    return false;
}

}  // namespace

bool mayReadPath(const AccessPlaces& places, const std::optional<std::string>& p) {
    if (!isPagePath(p))
        return false;
    const std::string k = reachedKey(*p);
    if (insideGrantedPlace(k, places))
        return true;
    if (places.grantedFiles.count(k))
        return true;
    if (places.doc && !places.doc->empty() && Paths::key(*places.doc) == k)
        return true;
    // The rescue folder is not part of insideGrantedPlace, so this adds it for reading only;
    // mayCreateIn and mayServeImage do not consult it.
    return insideKeyOf(k, unsavedDir());
}

std::string reachedPath(std::string_view path) {
    return Paths::canonical(followDanglingLinks(std::string(path)));
}

bool mayChangeItem(const AccessPlaces& places, const std::optional<std::string>& p) {
    // Success here also proves that p holds a value, which the dereferences below rely on.
    if (!mayReadPath(places, p))
        return false;
    const std::string k = reachedKey(*p);
    if (belowGrantedPlace(k, places))
        return true;
    const bool ownDoc = places.doc && !places.doc->empty() && Paths::key(*places.doc) == k;
    // Reading also admits a granted folder itself, which gets this far and must fail. The folder
    // test is needed because a key among the granted files may name a folder.
    return (ownDoc || places.grantedFiles.count(k)) && !FS::isDir(*p);
}

// Here p is the containing folder, not the new item, so a granted folder itself passes. With
// "/d/a.md" as the window's granted document, "/d" and "/d/sub" both pass.
bool mayCreateIn(const AccessPlaces& places, const std::optional<std::string>& p) {
    if (!isPagePath(p))
        return false;
    const std::string k = reachedKey(*p);
    if (insideGrantedPlace(k, places))
        return true;
    // Beside the window's own document, when that document was granted.
    if (places.doc && !places.doc->empty() && places.grantedFiles.count(Paths::key(*places.doc)))
        return insideKeyOf(k, FS::parentPath(*places.doc));
    return false;
}

bool mayServeImage(const AccessPlaces& places, const std::string& p) {
    if (!isPagePath(p))
        return false;
    if (!imageExtensions().count(lowercaseExtension(p)))
        return false;
    const std::string k = reachedKey(p);
    if (insideGrantedPlace(k, places))
        return true;
    // Pictures beside the window's document and below it.
    if (places.doc && !places.doc->empty() && insideKeyOf(k, FS::parentPath(*places.doc)))
        return true;
    // Pictures beside any granted file and below it.
    for (const auto& q : places.grantedFiles) {
        // A granted "/d/a.md" admits "/d/img/x.png". A file directly under "/" admits nothing this
        // way, or its grant would open the whole disk.
        const std::string parent = Paths::key(FS::parentPath(q));
        if (!parent.empty() && parent != "/" && isPathInside(k, parent))
            return true;
    }
    return false;
}

bool isParentOfGrantedFile(const std::set<std::string>& grantedFiles, const std::optional<std::string>& folder) {
    if (!isPagePath(folder))
        return false;
    const std::string k = reachedKey(*folder);
    if (k == "/")
        return false;
    // Only equality counts: for a granted "/d/a.md" the folder "/d" matches, but "/d/sub" does
    // not.
    for (const auto& q : grantedFiles)
        if (Paths::key(FS::parentPath(q)) == k)
            return true;
    return false;
}

// The result refers to members of this window and of the delegate, so it must not outlive either.
AccessPlaces DocWin::places() const {
    return {folder, path, app.authorizedPaths, app.authorizedDirs};
}

bool DocWin::isAllowed(const std::optional<std::string>& p) const {
    return mayReadPath(places(), p);
}

bool DocWin::mayWrite(const std::optional<std::string>& p) const {
    return mayReadPath(places(), p);
}

bool DocWin::mayChange(const std::optional<std::string>& p) const {
    return mayChangeItem(places(), p);
}

bool DocWin::mayCreate(const std::optional<std::string>& p) const {
    return mayCreateIn(places(), p);
}

bool DocWin::canReadImage(const std::string& p) const {
    return mayServeImage(places(), p);
}

bool AppDelegate::isParentOfAuthorizedPath(const std::optional<std::string>& folder) const {
    return isParentOfGrantedFile(authorizedPaths, folder);
}
