// Page commands of the clipboard: plain and marked copies, the question
// whether the clipboard still holds the program's own copy, copying a path,
// and the native cut, copy and paste.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/pasteboard.h"
#include "store/clipboard.h"
#include "window/copy_out.h"
#include "window/doc_win.h"
#include "window/local_images.h"

#include <webkit/webkit.h>

#include <memory>

void cmdSetClipboard(DocWin&, const PageRequest& r) {
    FS::setClipboard(r.stringKey("text").value_or(""));
}

void cmdClipWrite(DocWin& win, const PageRequest& r) {
    std::optional<std::string> html = r.stringKey("html");
    if (html)
        *html = LocalImages::inlineLocalImages(*html, win, LocalImages::kClipPerImage, LocalImages::kClipTotal);
    FS::clipWrite(r.stringKey("text").value_or(""), html, r.boolKey("own").value_or(true), r.stringKey("ext"));
}

void cmdClipInfo(DocWin& win, const PageRequest& r) {
    // Another application's clipboard is read through the display server,
    // so the answer may come later; a window closed by then gets none.
    std::weak_ptr<DocWin> weak = win.weak_from_this();
    FS::clipInfo([weak, id = r.id, noReply = r.noReply](bool own, nlohmann::json ext) {
        if (auto w = weak.lock())
            w->resolve({{"internal", own}, {"ext", std::move(ext)}}, id, noReply);
    });
}

void cmdClipForget(DocWin&, const PageRequest&) {
    FS::bumpCopyGeneration();
}

void cmdCopyPath(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path))
        return;
    // A path is not the writer's words: no own-copy mark.
    FS::bumpCopyGeneration();
    platform::pasteboard().declare({{platform::kPlainTextType, r.path}});
}

void cmdEditAction(DocWin& win, const PageRequest& r) {
    const std::string name = r.stringKey("name").value_or("");
    if (name == "cut" || name == "copy") {
        WebViewCopy::copyOut(win, name == "cut", [id = r.id, noReply = r.noReply](DocWin& w) {
            w.resolve(true, id, noReply);
        });
        return;
    }
    if (name == "paste") {
        webkit_web_view_execute_editing_command(win.web(), WEBKIT_EDITING_COMMAND_PASTE);
        win.resolve(true, r.id, r.noReply);
        return;
    }
    win.resolve(false, r.id, r.noReply);
}
