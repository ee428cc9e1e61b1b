/*
 * Turns a message posted by the page into one call of a command function. runPageMessage first
 * restores the bytes of encoded file names, working on a copy of the message when there are some,
 * then reads the command name, id and path into a request and looks the name up in one table. The
 * table also decides what happens without a function to run: a null reply, unless the entry is
 * marked as one that does not answer.
 */
#include "bridge/page_commands.h"

#include "bridge/page_request.h"
#include "web/js_encode.h"
#include "window/doc_win.h"

#include <sys/stat.h>

#include <optional>
#include <string>

// Built on the first call and not changed after, so the pointers findPageCommand returns into it
// stay valid.
const std::vector<PageCommand>& pageCommands() {
    static const std::vector<PageCommand> table = {
        {"init", cmdInit, true},
        {"list", cmdList, true},
        {"lists", cmdLists, true},
        {"excerpts", cmdExcerpts, true},
        {"read", cmdRead, true},
        {"readPart", cmdReadPart, true},
        {"write", cmdWrite, true},
        {"rescue", cmdRescue, true},
        {"saveAs", cmdSaveAs, true},
        {"convert", cmdConvert, true},
        {"discardEmpty", cmdDiscardEmpty, true},
        {"bury", cmdBury, true},
        {"recentRemove", cmdRecentRemove, true},
        {"openFolderWindow", cmdOpenFolderWindow, false},
        {"setWindowFolder", cmdSetWindowFolder, true},  // false when refused, else nothing
        {"chooseWindowFolder", cmdChooseWindowFolder, false},
        {"useDefaultFolder", cmdUseDefaultFolder, true},
        {"pin", cmdPin, true},
        {"newFile", cmdNewFile, true},
        {"newFolder", cmdNewFolder, true},
        {"duplicate", cmdDuplicate, true},
        {"rename", cmdRename, true},
        {"autoName", cmdAutoName, true},
        {"move", cmdMove, true},
        {"mv", cmdMv, true},
        {"trash", cmdTrash, true},
        {"reveal", cmdReveal, false},
        {"copyPath", cmdCopyPath, false},
        {"watch", cmdWatch, false},
        {"doc", cmdDoc, false},
        {"menu", cmdMenu, true},
        {"pref", cmdPref, false},
        {"search", cmdSearch, true},
        {"gsearch", cmdGsearch, true},
        {"findFile", cmdFindFile, true},
        {"hlist", cmdHlist, true},
        {"hread", cmdHread, true},
        {"hsnap", cmdHsnap, true},
        {"saveImage", cmdSaveImage, true},
        {"pickImage", cmdPickImage, true},
        {"takePictures", cmdTakePictures, true},
        {"setClipboard", cmdSetClipboard, false},
        {"clipWrite", cmdClipWrite, false},
        {"readImage", cmdReadImage, true},
        {"clipForget", cmdClipForget, false},
        {"ownWords", cmdOwnWords, true},
        {"clipInfo", cmdClipInfo, true},
        {"cloud", cmdCloud, true},
        {"sideGet", cmdSideGet, true},
        {"sideSet", cmdSideSet, true},
        {"openURL", cmdOpenURL, false},
        {"open", cmdOpen, true},  // whether the program took the document
        {"state", cmdState, false},
        {"present", cmdPresent, false},
        {"focus", cmdFocus, false},
        {"look", cmdLook, false},
        {"hot", cmdHot, false},
        {"spell", cmdSpell, true},
        {"learnSpelling", cmdLearnSpelling, true},
        {"lookUp", cmdLookUp, true},
        {"editAction", cmdEditAction, true},
        {"ctxSel", cmdCtxSel, false},
        {"ctx", cmdCtx, false},
        {"log", cmdLog, false},
        {"newTab", cmdNewTab, false},
        {"newWindow", cmdNewWindow, false},
        {"reopen", cmdReopen, false},
        {"ready", cmdReady, false},
        {"painted", cmdPainted, false},
    };
    return table;
}

// Compares the whole name and walks in table order, so the first of two equal names would win.
const PageCommand* findPageCommand(std::string_view name) {
    for (const auto& c : pageCommands())
        if (c.name == name)
            return &c;
    return nullptr;
}

namespace {

// A path whose name is not valid UTF-8 comes back in the form the page got
// it in (pageText); the members that name files get their bytes back. An
// item that exists under the name as sent keeps it.
std::string pathBytes(const std::string& sent) {
    if (!hasPageBytes(sent))
        return sent;
    // lstat does not follow a link at the end of the path, so a symbolic link counts as existing
    // even when its target is gone. When the lookup fails for whatever reason, the decoded name is
    // used.
    struct stat st {};
    return ::lstat(sent.c_str(), &st) == 0 ? sent : pageBytes(sent);
}

// Gives nothing when no member needs decoding, so that an ordinary message is not copied.
std::optional<nlohmann::json> withPathBytes(const nlohmann::json& body) {
    std::optional<nlohmann::json> out;
    auto fix = [&](const char* key, const nlohmann::json& v) {
        if (!out)
            out = body;
        (*out)[key] = v;
    };
    for (const char* key : {"path", "dir", "to", "doc"}) {
        auto it = body.find(key);
        if (it != body.end() && it->is_string() && hasPageBytes(it->get_ref<const std::string&>()))
            fix(key, pathBytes(it->get<std::string>()));
    }
    if (auto it = body.find("paths"); it != body.end() && it->is_array()) {
        bool any = false;
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& p : *it) {
            const bool encoded = p.is_string() && hasPageBytes(p.get_ref<const std::string&>());
            any = any || encoded;
            // Elements that need no decoding, non-strings included, are carried over as they are,
            // so the list keeps its length and order.
            paths.push_back(encoded ? nlohmann::json(pathBytes(p.get<std::string>())) : p);
        }
        if (any)
            fix("paths", paths);
    }
    return out;
}

}  // namespace

void runPageMessage(DocWin& win, const nlohmann::json& sent) {
    if (!sent.is_object())
        return;
    // `decoded` has to live until the command returns, because `body`, and through it the request,
    // refers into it instead of owning a copy. A command that finishes later must copy what it
    // still needs.
    const std::optional<nlohmann::json> decoded = withPathBytes(sent);
    const nlohmann::json& body = decoded ? *decoded : sent;
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string())
        return;
    // Starts out as a request that gets no reply; an integral id, 7 or 7.0, turns replies on. The
    // string "7" leaves them off, and the command still runs.
    PageRequest r{cmd->get<std::string>(), 0, true, "", body};
    if (auto id = body.find("id"); id != body.end()) {
        if (auto v = jsonInt(*id)) {
            r.id = *v;
            r.noReply = false;
        }
    }
    if (auto p = body.find("path"); p != body.end() && p->is_string())
        r.path = p->get<std::string>();

    const PageCommand* c = findPageCommand(r.cmd);
    if (c && c->run) {
        c->run(win, r);
        return;
    }
    // An unknown name sent with id 7 gets null here; a known entry without a function gets it only
    // when its `answers` is true.
    if (!c || c->answers)
        win.resolve(nullptr, r.id, r.noReply);
}
