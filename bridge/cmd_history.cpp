// The page commands of the history browser: list a document's snapshots,
// read one, and store the page's text as a snapshot before a risky step.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "bridge/worker.h"
#include "store/docio.h"
#include "store/history.h"
#include "window/doc_win.h"

#include <string>

// Listing and reading wait on the history queue for every snapshot queued
// before them (saves, closes, moves after renames), then read on the main
// thread.
void cmdHlist(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path)) {
        win.resolve(nlohmann::json::array(), r.id, r.noReply);
        return;
    }
    worker::offMain(
        win, worker::onQueue("oq.history"), [] { return 0; },
        [path = r.path, id = r.id, noReply = r.noReply](DocWin& w, int) {
            nlohmann::json list = nlohmann::json::array();
            for (const FS::SnapshotInfo& s : FS::historyList(path))
                list.push_back(s.toJSON());
            w.resolve(list, id, noReply);
        });
}

void cmdHread(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path)) {
        win.resolve({{"text", ""}}, r.id, r.noReply);
        return;
    }
    std::int64_t ver = r.intKey("ver").value_or(0);
    worker::offMain(
        win, worker::onQueue("oq.history"), [] { return 0; },
        [path = r.path, ver, id = r.id, noReply = r.noReply](DocWin& w, int) {
            w.resolve({{"text", FS::historyRead(path, ver)}}, id, noReply);
        });
}

// Waits for the snapshot so that it is on disk before the page goes on, and
// tells the page whether it is: a page that snapshots before a destructive
// step must be able to stop when it failed.
void cmdHsnap(DocWin& win, const PageRequest& r) {
    if (!win.mayWrite(r.path)) {
        win.resolve(false, r.id, r.noReply);
        return;
    }
    std::string bytes = DocIO::encode(r.stringKey("text").value_or(""), r.stringKey("eol"),
                                      r.boolKey("bom").value_or(false));
    bool stored = false;
    FS::historyQueue().sync([&] { stored = FS::writeSnapshot(r.path, bytes, true); });
    win.resolve(stored, r.id, r.noReply);
}
