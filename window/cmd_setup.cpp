// The page's set-up ("init", then "ready"), its sidebar lists and its log.
#include "look/look_store.h"
#include "platform/diag.h"
#include "platform/lang.h"
#include "store/tree.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"
#include "window/js_encode.h"
#include "window/page_commands.h"
#include "window/page_request.h"

namespace {

// The name of the clipboard type that marks the program's own copies.
constexpr char kOwnCopyType[] = "page.noravi.internal";

// The page's icons by name as PNG data URLs. None are drawn yet; the page
// falls back to its own for every name missing here.
nlohmann::json pageIcons() {
    return nlohmann::json::object();
}

}  // namespace

void DocWin::cmdInit(const PageRequest& r) {
    FS::TreeListing tree = FS::folderTree(folder, true);
    listSig = tree.signature;
    std::optional<std::string> open = std::exchange(initOpen, std::nullopt);

    auto prefs = app.ud().get("prefs");
    auto tl = trafficLights();
    nlohmann::json reply = {
        {"folder", folder},
        {"tree", std::move(tree.tree)},
        {"theme", ""},
        {"snapshot", false},
        {"open", jsonValue(open)},
        {"blank", blank},
        {"prefs", prefs && prefs->is_object() ? *prefs : nlohmann::json::object()},
        {"icons", pageIcons()},
        {"tabbed", tabbed},
        {"look", LookStore::shared().lookDict()},
        {"snippets", LookStore::shared().snippetsForPage()},
        {"lang", platform::uiLanguage()},
        {"tl", {tl[0], tl[1]}},
        {"tabBottom", tabBarHeight()},
        {"pasteType", kOwnCopyType},
        {"full", isFullScreen()},
    };
    if (initSel) {
        reply["select"] = *initSel;
        initSel.reset();
    }
    if (app.firstRun() && !app.firstRunUsed) {
        app.firstRunUsed = true;
        reply["firstRun"] = true;
    }
    if (restore)
        reply["restore"] = {{"sel", restore->sel}, {"scroll", restore->scroll}};
    mergeReply(lists(), reply);
    resolve(reply, r.id, r.noReply);
}

void DocWin::cmdReady(const PageRequest&) {
    // Set once; a second report changes nothing.
    ready = true;
}

void cmdInit(DocWin& win, const PageRequest& r) {
    win.cmdInit(r);
}

void cmdReady(DocWin& win, const PageRequest& r) {
    win.cmdReady(r);
}

void cmdLists(DocWin& win, const PageRequest& r) {
    win.resolve(win.lists(), r.id, r.noReply);
}

void cmdLog(DocWin&, const PageRequest& r) {
    std::string text;
    if (const auto* msg = r.member("msg"))
        text = msg->is_string() ? msg->get<std::string>()
                                : msg->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::diag::line("JS: " + text);
}
