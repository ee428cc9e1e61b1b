// The sidebar's file commands: new file and folder, duplicate, rename,
// rename after the title, move, move to an exact path (also back out of the
// Trash), trash, burial of a document's history, pins, and removing an
// empty untitled draft.
//
// Each command checks the window's access to every path it touches before
// the store changes anything, answers its own failure shape (never an
// error thrown to the page), and lets the shell tell every page about moved
// and removed items so sidebars and open documents follow.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/trash.h"
#include "store/filecmds.h"
#include "store/fileio.h"
#include "store/graves.h"
#include "store/paths.h"
#include "store/pins.h"
#include "store/root.h"
#include "store/side.h"
#include "window/access.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

const json kNullPath = {{"path", nullptr}};

bool lexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

json pathOrNull(const std::optional<std::string>& p) {
    return p ? json(*p) : json(nullptr);
}

// "dir" when the page sent a string, else the window's folder.
std::string dirKey(const DocWin& win, const PageRequest& r) {
    if (auto d = r.stringKey("dir"))
        return *d;
    return win.folder;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A grave id as Graves::bury makes it: a lowercase UUID (8-4-4-4-12 hex
// digits). Anything else the page sends as a tomb is ignored, so a crafted
// text can never name a folder outside the graves.
bool isGraveId(std::string_view s) {
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The trash folder (holding "files" and "info") of this user whose "files"
// folder holds the item: the home trash, or the trash of the mount that
// holds the item; empty when it lies in neither. Only those are places the
// program itself put things when it trashed them, so only from there may an
// item come back without write access to where it lies.
std::string ownTrashHolding(const std::string& path) {
    if (!isPagePath(path))
        return {};
    const std::string key = Paths::key(path);
    auto below = [&](const std::string& trashDir) {
        if (trashDir.empty())
            return false;
        const std::string filesKey = Paths::key(trashDir + "/files");
        return key != filesKey && isPathInside(key, filesKey);
    };
    if (std::string home = platform::trash::homeTrash(); below(home))
        return home;
    const std::string canonical = Paths::canonical(path);
    if (!lexists(canonical))
        return {};
    std::string mount = platform::trash::mountTrash(platform::trash::mountPoint(FS::parentPath(canonical)), false);
    return below(mount) ? mount : std::string();
}

// An item taken back out of the trash leaves no entry behind that file
// managers would still list as trashed.
// `canonical` is where the item lay in the trash, links resolved.
void forgetTrashInfo(const std::string& trashDir, const std::string& canonical) {
    if (Paths::key(FS::parentPath(canonical)) != Paths::key(trashDir + "/files"))
        return;  // something inside a trashed folder: the folder keeps its entry
    ::unlink((trashDir + "/info/" + FS::lastComponent(canonical) + ".trashinfo").c_str());
}

json currentPins() {
    json pins = json::array();
    for (const auto& p : FS::folderPins(FS::root()))
        pins.push_back(p);
    for (const auto& p : FS::globalPins())
        pins.push_back(p);
    return pins;
}

}  // namespace

void cmdDiscardEmpty(DocWin& win, const PageRequest& r) {
    auto discard = [&] {
        if (!win.mayChange(r.path))
            return false;
        struct stat st {};
        if (::lstat(r.path.c_str(), &st) != 0 || st.st_size != 0)
            return false;
        const std::string lower = asciiLower(r.path);
        if (!endsWith(lower, ".md") && !endsWith(lower, ".markdown"))
            return false;
        if (FS::lastComponent(r.path).rfind("Untitled", 0) != 0)
            return false;
        // Only a draft that is really gone may be announced as gone: the page
        // would otherwise forget a file that is still on disk.
        if (std::remove(r.path.c_str()) != 0 && errno != ENOENT)
            return false;
        win.app.pathGone(r.path);
        return true;
    };
    win.resolve(discard(), r.id, r.noReply);
}

void cmdBury(DocWin& win, const PageRequest& r) {
    if (!win.mayChange(r.path)) {
        win.resolve(nullptr, r.id, r.noReply);
        return;
    }
    win.resolve(pathOrNull(Graves::bury(r.path)), r.id, r.noReply);
}

void cmdPin(DocWin& win, const PageRequest& r) {
    const bool allowed = win.isAllowed(r.path);
    if (allowed)
        FS::setPinned(r.path, r.boolKey("on").value_or(true));
    win.resolve(json{{"pins", currentPins()}}, r.id, r.noReply);
    if (allowed)
        win.app.broadcastListsChanged(win);
}

void cmdNewFile(DocWin& win, const PageRequest& r) {
    const std::string dir = dirKey(win, r);
    json reply;
    if (!win.mayCreate(dir)) {
        reply = {{"path", nullptr}, {"error", "denied"}};
    } else if (!FS::isDir(dir)) {
        reply = {{"path", nullptr}, {"error", "missing"}};
    } else if (auto made = FS::newFile(dir)) {
        // Outside the writing folder a new draft is named after its title
        // from the start.
        if (!FS::isInside(*made, FS::root()))
            FS::sideSet("name", *made, json("auto"));
        reply = {{"path", *made}, {"error", nullptr}};
    } else {
        reply = {{"path", nullptr}, {"error", "write"}};
    }
    win.resolve(reply, r.id, r.noReply);
}

void cmdNewFolder(DocWin& win, const PageRequest& r) {
    const std::string dir = dirKey(win, r);
    if (!win.mayCreate(dir)) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    win.resolve(json{{"path", pathOrNull(FS::newFolder(dir))}}, r.id, r.noReply);
}

void cmdDuplicate(DocWin& win, const PageRequest& r) {
    if (!win.mayChange(r.path)) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    auto copy = FS::duplicate(r.path);
    // The copy of a file granted on its own is reachable like the original.
    if (copy && win.app.authorizedPaths.count(Paths::key(r.path)))
        win.app.authorize(*copy, AppDelegate::Grant::Paths);
    win.resolve(json{{"path", pathOrNull(copy)}}, r.id, r.noReply);
}

void cmdRename(DocWin& win, const PageRequest& r) {
    if (!win.mayChange(r.path)) {
        win.resolve(json{{"path", nullptr}, {"error", "Access denied"}}, r.id, r.noReply);
        return;
    }
    FS::RenameResult res = FS::rename(r.path, r.stringKey("name").value_or(""));
    if (!res.path) {
        win.resolve(json{{"path", nullptr}, {"error", pathOrNull(res.error)}}, r.id, r.noReply);
        return;
    }
    const std::string& renamed = *res.path;
    if (renamed != r.path)
        win.app.pathMoved(r.path, renamed);
    // A name the writer typed is kept from now on, even when it did not change.
    if (!FS::isDir(renamed))
        FS::sideSet("name", renamed, json("manual"));
    win.resolve(json{{"path", renamed}}, r.id, r.noReply);
}

void cmdAutoName(DocWin& win, const PageRequest& r) {
    if (!win.mayChange(r.path)) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    if (FS::sideGet("name", r.path) == json("manual")) {
        win.resolve(json{{"path", r.path}}, r.id, r.noReply);
        return;
    }
    auto renamed = FS::autoName(r.path, r.stringKey("name").value_or(""));
    if (!renamed) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    if (*renamed != r.path) {
        win.app.pathMoved(r.path, *renamed);
        FS::sideSet("name", *renamed, json("auto"));
    }
    win.resolve(json{{"path", *renamed}}, r.id, r.noReply);
}

void cmdMove(DocWin& win, const PageRequest& r) {
    const std::string dir = dirKey(win, r);
    if (!win.mayChange(r.path) || !win.mayCreate(dir)) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    auto moved = FS::move(r.path, dir);
    if (!moved) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    win.app.pathMoved(r.path, *moved);
    win.resolve(json{{"path", *moved}}, r.id, r.noReply);
}

void cmdMv(DocWin& win, const PageRequest& r) {
    const std::string to = r.stringKey("to").value_or("");
    const std::string trashDir = ownTrashHolding(r.path);
    const bool fromAllowed = win.mayChange(r.path) || (!trashDir.empty() && win.mayCreate(FS::parentPath(to)));
    if (!fromAllowed || !win.mayChange(to)) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    const std::string source = Paths::canonical(r.path);
    auto moved = FS::moveTo(r.path, to);
    if (!moved) {
        win.resolve(kNullPath, r.id, r.noReply);
        return;
    }
    if (!trashDir.empty())
        forgetTrashInfo(trashDir, source);
    // Coming back from the Trash with its grave: the history and side data
    // that waited there go to the restored path, and there is no move to
    // announce (the item was gone, not elsewhere).
    if (auto tomb = r.stringKey("tomb"); tomb && isGraveId(*tomb))
        Graves::unbury(*tomb, *moved);
    else
        win.app.pathMoved(r.path, *moved);
    win.resolve(json{{"path", *moved}}, r.id, r.noReply);
}

void cmdTrash(DocWin& win, const PageRequest& r) {
    if (!win.mayChange(r.path)) {
        win.resolve(json{{"trash", nullptr}, {"tomb", nullptr}}, r.id, r.noReply);
        return;
    }
    // History and side data go into a grave first, so they can come back with
    // the item.
    std::optional<std::string> tomb = Graves::bury(r.path);
    platform::trash::Result moved = platform::trash::moveToTrash(r.path);
    // A trash that worked but could not say where the item went still
    // trashed it, and an item no longer at its path is gone either way:
    // its history and side data must stay in the grave, not be restored
    // onto a path where nothing lies.
    const bool trashed = moved.error == 0 || !lexists(r.path);
    if (!trashed) {
        if (tomb)
            Graves::unbury(*tomb, r.path);
        win.resolve(json{{"trash", nullptr}, {"tomb", nullptr}}, r.id, r.noReply);
        return;
    }
    win.app.pathGone(r.path);
    win.resolve(json{{"trash", moved.path.empty() ? json(nullptr) : json(moved.path)}, {"tomb", pathOrNull(tomb)}},
                r.id, r.noReply);
}
