#include "window/copy_out.h"

#include "platform/gobject_ptr.h"
#include "platform/pasteboard.h"
#include "store/clipboard.h"
#include "web/page_call.h"
#include "window/doc_win.h"
#include "window/local_images.h"

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WebViewCopy {

namespace {

struct Pending {
    std::weak_ptr<DocWin> win;
    bool cut = false;
    std::string script;
    std::function<void(DocWin&)> done;
};

void onCopyEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    auto win = p->win.lock();
    // The window closed while the page was asked: nothing more to do.
    if (!win || !win->isOpen())
        return;
    if (error)
        logScriptError(error.message(), p->script);
    std::optional<nlohmann::json> answer = error ? std::nullopt : jsonOfValue(value.get());
    if (!answer || !writeCopy(*win, *answer))
        webkit_web_view_execute_editing_command(win->web(),
                                                p->cut ? WEBKIT_EDITING_COMMAND_CUT : WEBKIT_EDITING_COMMAND_COPY);
    if (p->done)
        p->done(*win);
}

}  // namespace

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
    bool own = true;
    if (auto o = value.find("own"); o != value.end() && o->is_boolean())
        own = o->get<bool>();
    std::optional<std::string> ext;
    if (auto e = value.find("ext"); own && e != value.end() && e->is_string())
        ext = e->get<std::string>();

    const std::string plain = text->get<std::string>();
    FS::bumpCopyGeneration();
    std::vector<platform::PasteItem> items{{platform::kPlainTextType, plain}};
    if (html)
        items.push_back({platform::kHTMLType, *html});
    if (own)
        items.push_back({FS::internalMimeType, FS::clipFingerprint(plain)});
    if (ext)
        items.push_back({FS::extMimeType, *ext});
    platform::pasteboard().declare(std::move(items));
    return true;
}

void copyOut(DocWin& win, bool cut, std::function<void(DocWin&)> done) {
    auto* p = new Pending{win.weak_from_this(), cut, cut ? "oq.copyOut(true)" : "oq.copyOut(false)", std::move(done)};
    webkit_web_view_evaluate_javascript(win.web(), p->script.c_str(), static_cast<gssize>(p->script.size()), nullptr,
                                        nullptr, nullptr, onCopyEvaluated, p);
}

}  // namespace WebViewCopy
