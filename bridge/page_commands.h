// The page-command table: every command the page may post, in dispatch
// order, with the function that runs it.
//
// A command runs on the main thread inside runPageMessage and
// answers at most once, through DocWin::resolve (now or later from a worker).
// An entry without a function is a command this build does not carry out
// yet: when it is one that answers, a request with an id gets null (the same
// answer as an unknown command), so the page never waits for it; a command
// that never answers sends nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

class DocWin;
struct PageRequest;

using PageCommandFn = void (*)(DocWin&, const PageRequest&);

struct PageCommand {
    std::string_view name;
    PageCommandFn run;  // nullptr: not carried out yet
    bool answers;       // whether the command replies to a request with an id
};

const std::vector<PageCommand>& pageCommands();

// The entry named exactly `name`, or nullptr.
const PageCommand* findPageCommand(std::string_view name);

// Runs one message the page posted: reads its "cmd", "id" and "path" and
// hands it to the command of that name. The members that name files
// ("path", "dir", "to", "doc", "paths") get back the bytes of names that are
// not valid UTF-8, which reach the page in the form of pageText. A message without a "cmd" string is
// ignored; a command this build does not carry out answers a request with
// an id with null, so the page never waits for it.
void runPageMessage(DocWin& win, const nlohmann::json& body);

// Commands carried out by the bridge itself.
void cmdInit(DocWin& win, const PageRequest& r);
void cmdReady(DocWin& win, const PageRequest& r);
void cmdLists(DocWin& win, const PageRequest& r);
void cmdLog(DocWin& win, const PageRequest& r);
void cmdPainted(DocWin& win, const PageRequest& r);
// Draws the glyphs the "init" reply carries ahead of it (they are kept), so
// that a page's "init" does not wait for them.
void preparePageIcons();

// Commands that hand work to the application.
void cmdDoc(DocWin& win, const PageRequest& r);
void cmdLook(DocWin& win, const PageRequest& r);
void cmdOpen(DocWin& win, const PageRequest& r);
void cmdOpenFolderWindow(DocWin& win, const PageRequest& r);
void cmdNewTab(DocWin& win, const PageRequest& r);
void cmdNewWindow(DocWin& win, const PageRequest& r);
void cmdReopen(DocWin& win, const PageRequest& r);

// Search, history, side data, own words and cloud state.
void cmdSearch(DocWin& win, const PageRequest& r);
void cmdGsearch(DocWin& win, const PageRequest& r);
void cmdFindFile(DocWin& win, const PageRequest& r);
void cmdHlist(DocWin& win, const PageRequest& r);
void cmdHread(DocWin& win, const PageRequest& r);
void cmdHsnap(DocWin& win, const PageRequest& r);
void cmdOwnWords(DocWin& win, const PageRequest& r);
void cmdCloud(DocWin& win, const PageRequest& r);
void cmdSideGet(DocWin& win, const PageRequest& r);
void cmdSideSet(DocWin& win, const PageRequest& r);

// Native popup menus.
void cmdMenu(DocWin& win, const PageRequest& r);

// Pictures and the clipboard.
void cmdSetClipboard(DocWin& win, const PageRequest& r);
void cmdClipWrite(DocWin& win, const PageRequest& r);
void cmdClipInfo(DocWin& win, const PageRequest& r);
void cmdClipForget(DocWin& win, const PageRequest& r);
void cmdCopyPath(DocWin& win, const PageRequest& r);
void cmdEditAction(DocWin& win, const PageRequest& r);
void cmdReadImage(DocWin& win, const PageRequest& r);
void cmdSaveImage(DocWin& win, const PageRequest& r);
void cmdPickImage(DocWin& win, const PageRequest& r);
// "takePictures" {"from": "clipboard" | "drop", "doc"}: stores the pictures
// the clipboard holds, or those just dropped on the window, in "assets" beside
// doc; answers {"pictures": [{"ref", "name"?}], "failed"}, or null when there
// were none.
void cmdTakePictures(DocWin& win, const PageRequest& r);

// Files and folders of the sidebar, and the window's folder.
void cmdDiscardEmpty(DocWin& win, const PageRequest& r);
void cmdBury(DocWin& win, const PageRequest& r);
void cmdPin(DocWin& win, const PageRequest& r);
void cmdNewFile(DocWin& win, const PageRequest& r);
void cmdNewFolder(DocWin& win, const PageRequest& r);
void cmdDuplicate(DocWin& win, const PageRequest& r);
void cmdRename(DocWin& win, const PageRequest& r);
void cmdAutoName(DocWin& win, const PageRequest& r);
void cmdMove(DocWin& win, const PageRequest& r);
void cmdMv(DocWin& win, const PageRequest& r);
void cmdTrash(DocWin& win, const PageRequest& r);
void cmdRecentRemove(DocWin& win, const PageRequest& r);
void cmdSetWindowFolder(DocWin& win, const PageRequest& r);
void cmdChooseWindowFolder(DocWin& win, const PageRequest& r);
void cmdUseDefaultFolder(DocWin& win, const PageRequest& r);
void cmdReveal(DocWin& win, const PageRequest& r);

// Commands of the interface around the page.
void cmdPref(DocWin& win, const PageRequest& r);
void cmdState(DocWin& win, const PageRequest& r);
void cmdPresent(DocWin& win, const PageRequest& r);
void cmdFocus(DocWin& win, const PageRequest& r);
void cmdHot(DocWin& win, const PageRequest& r);
void cmdSpell(DocWin& win, const PageRequest& r);
void cmdLearnSpelling(DocWin& win, const PageRequest& r);
void cmdLookUp(DocWin& win, const PageRequest& r);
void cmdCtxSel(DocWin& win, const PageRequest& r);
void cmdCtx(DocWin& win, const PageRequest& r);
void cmdOpenURL(DocWin& win, const PageRequest& r);

// Document reads, saves and listings.
void cmdList(DocWin& win, const PageRequest& r);
void cmdExcerpts(DocWin& win, const PageRequest& r);
void cmdRead(DocWin& win, const PageRequest& r);
void cmdReadPart(DocWin& win, const PageRequest& r);
void cmdWrite(DocWin& win, const PageRequest& r);
// {path | draft, text, eol, bom} → {"copy": path or null}: the text goes to a
// rescue copy in "unsaved" only, for a document that is gone or a draft that
// could not be made.
void cmdRescue(DocWin& win, const PageRequest& r);
void cmdSaveAs(DocWin& win, const PageRequest& r);
void cmdConvert(DocWin& win, const PageRequest& r);
void cmdWatch(DocWin& win, const PageRequest& r);
