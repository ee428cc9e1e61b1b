// The page commands of a document's side data (notes, pasted text, cuts and
// the like, kept beside the file) and of its cloud state.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "bridge/worker.h"
#include "store/preview.h"
#include "store/side.h"
#include "window/doc_win.h"

#include <optional>
#include <string>

void cmdSideGet(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path)) {
        win.resolve(nullptr, r.id, r.noReply);
        return;
    }
    win.resolve(FS::sideGet(r.stringKey("kind").value_or(""), r.path), r.id, r.noReply);
}

// Answers whether the data is stored, so the page can keep what it could not
// hand over.
void cmdSideSet(DocWin& win, const PageRequest& r) {
    if (!win.mayWrite(r.path)) {
        win.resolve(false, r.id, r.noReply);
        return;
    }
    std::optional<nlohmann::json> data;
    if (const nlohmann::json* d = r.member("data"))
        data = *d;
    win.resolve(FS::sideSet(r.stringKey("kind").value_or(""), r.path, data), r.id, r.noReply);
}

void cmdCloud(DocWin& win, const PageRequest& r) {
    // A path the window may not read is not looked at; without a path the
    // worker still answers.
    if (!r.path.empty() && !win.isAllowed(r.path)) {
        win.resolve({{"state", "local"}}, r.id, r.noReply);
        return;
    }
    worker::answerLater(win, r, worker::onPool(platform::dispatch::QoS::Utility),
                        [path = r.path] { return FS::cloudState(path); });
}
