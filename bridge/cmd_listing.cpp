// The sidebar's folder tree and the previews under its document names.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "bridge/worker.h"
#include "platform/dispatch.h"
#include "store/preview.h"
#include "store/tree.h"
#include "web/js_encode.h"
#include "window/doc_win.h"

#include <mutex>
#include <string>
#include <vector>

void cmdList(DocWin& win, const PageRequest& r) {
    worker::offMain(
        win, worker::onPool(), [folder = win.folder] { return FS::folderTree(folder, true); },
        [folder = win.folder, id = r.id, noReply = r.noReply](DocWin& w, FS::TreeListing listing) {
            // The signature of exactly the tree the page gets, so the folder
            // monitor compares against what the page shows.
            w.listSig = listing.signature;
            nlohmann::json reply = {{"folder", folder}, {"tree", std::move(listing.tree)}};
            mergeReply(w.lists(), reply);
            w.resolve(reply, id, noReply);
        });
}

void cmdExcerpts(DocWin& win, const PageRequest& r) {
    // An array with anything but strings in it counts as no paths at all.
    std::vector<std::string> paths;
    if (const auto* v = r.member("paths"); v && v->is_array()) {
        bool allStrings = true;
        for (const auto& e : *v)
            allStrings = allStrings && e.is_string();
        if (allStrings)
            for (const auto& e : *v)
                if (win.isAllowed(e.get<std::string>()))
                    paths.push_back(e.get<std::string>());
    }
    if (paths.empty()) {
        win.resolve(nlohmann::json::object(), r.id, r.noReply);
        return;
    }
    worker::answerLater(win, r, worker::onPool(), [paths = std::move(paths)] {
        nlohmann::json results = nlohmann::json::object();
        std::mutex lock;
        platform::dispatch::concurrentPerform(paths.size(), [&](std::size_t i) {
            std::string text = FS::preview(paths[i]);
            std::lock_guard guard(lock);
            results[paths[i]] = std::move(text);
        });
        return results;
    });
}
