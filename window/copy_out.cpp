/*
 * Puts the page's selection on the clipboard. copyOut asks the page for it and hands the answer to
 * writeCopy, which checks the shape, gathers the formats and declares them together. When
 * writeCopy refuses an answer the clipboard is untouched, and copyOut lets WebKit copy or cut
 * instead.
 */
#include "window/copy_out.h"

#include "platform/pasteboard.h"
#include "store/clipboard.h"
#include "window/doc_win.h"
#include "window/local_images.h"

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

namespace WebViewCopy {

bool writeCopy(DocWin& win, const nlohmann::json& value) {
    if (!value.is_object())
        return false;
    auto text = value.find("text");
    if (text == value.end() || !text->is_string())
        return false;
    std::optional<std::string> html;
    if (auto h = value.find("html"); h != value.end() && h->is_string())
        html = LocalImages::inlineLocalImages(h->get<std::string>(), win, LocalImages::kClipPerImage,
                                              LocalImages::kClipTotal);
    // A missing or non-boolean "own" counts as true.
    bool own = true;
    if (auto o = value.find("own"); o != value.end() && o->is_boolean())
        own = o->get<bool>();
    std::optional<std::string> ext;
    // Extra data goes along only with an own copy: {text: "a", own: false, ext: "x"} writes plain
    // text alone, while {text: "a", ext: "x"} writes the text, its fingerprint and the extra data.
    if (auto e = value.find("ext"); own && e != value.end() && e->is_string())
        ext = e->get<std::string>();

    const std::string plain = text->get<std::string>();
    FS::bumpCopyGeneration();
    std::vector<platform::PasteItem> items{{platform::kPlainTextType, plain}};
    if (html)
        items.push_back({platform::kHTMLType, *html});
    // The fingerprint is taken from the same plain text that is written beside it.
    if (own)
        items.push_back({FS::internalMimeType, FS::clipFingerprint(plain)});
    if (ext)
        items.push_back({FS::extMimeType, *ext});
    platform::pasteboard().declare(std::move(items));
    return true;
}

void copyOut(DocWin& win, bool cut, std::function<void(DocWin&)> done) {
    // The selection as the keys typed before the request left it.
    win.callAsync("return await " + win.afterKeys(cut ? "oq.copyOut(true)" : "oq.copyOut(false)"),
                  [cut, done = std::move(done)](DocWin& w, std::optional<nlohmann::json> answer) {
                      // The window closed while the page was asked: nothing more to do.
                      if (!w.isOpen())
                          return;
                      // A missing answer and a malformed one end the same way, with WebKit's own
                      // command.
                      if (!answer || !writeCopy(w, *answer))
                          webkit_web_view_execute_editing_command(
                              w.web(), cut ? WEBKIT_EDITING_COMMAND_CUT : WEBKIT_EDITING_COMMAND_COPY);
                      if (done)
                          done(w);
                  });
}

}  // namespace WebViewCopy
