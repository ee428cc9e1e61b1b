#include "bridge/page_commands.h"

#include "bridge/page_request.h"
#include "window/doc_win.h"

const std::vector<PageCommand>& pageCommands() {
    static const std::vector<PageCommand> table = {
        {"init", cmdInit, true},
        {"list", cmdList, true},
        {"lists", cmdLists, true},
        {"excerpts", cmdExcerpts, true},
        {"read", cmdRead, true},
        {"readPart", cmdReadPart, true},
        {"write", cmdWrite, true},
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
        {"open", cmdOpen, false},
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

const PageCommand* findPageCommand(std::string_view name) {
    for (const auto& c : pageCommands())
        if (c.name == name)
            return &c;
    return nullptr;
}

void runPageMessage(DocWin& win, const nlohmann::json& body) {
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string())
        return;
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
    if (!c || c->answers)
        win.resolve(nullptr, r.id, r.noReply);
}
