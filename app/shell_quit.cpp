// Flushing the pages: quietly when the program steps back, and before it
// quits, with a history snapshot of each document once its page has answered.
#include "app/flush_run.h"
#include "app/shell.h"

#include "store/fileio.h"
#include "platform/dispatch.h"
#include "store/history.h"
#include "window/doc_win.h"

#include <memory>
#include <utility>

namespace {

// How long a quit waits for the pages. A page that answers gives up on a
// slow save after 2.4 s and says so; the limit is for pages that do not
// answer at all, with room for a loaded machine.
constexpr double kFlushLimit = 5.0;

}  // namespace

void Shell::flushPagesQuietly() {
    forEachReadyPage([](DocWin& w) { w.callAsync("await oq.flush()", [](DocWin&, std::optional<nlohmann::json>) {}); });
}

void Shell::requestQuit() {
    if (terminated_)
        return;
    // A running export is finished (or called off, its temporary files
    // removed) first; the pages flush after it, so nothing typed meanwhile
    // is lost.
    if (finishExports && !exportsFinished_) {
        if (!waitingForExports_) {
            waitingForExports_ = true;
            finishExports([this] {
                waitingForExports_ = false;
                exportsFinished_ = true;
                requestQuit();
                exportsFinished_ = false;
            });
        }
        return;
    }
    bool anyReady = false;
    forEachReadyPage([&](DocWin&) { anyReady = true; });
    if (!skipTerminateFlush && anyReady) {
        // Only the first request flushes; later ones wait for it.
        if (!isTerminating_) {
            isTerminating_ = true;
            // Once a page has kept a quit from going ahead and said why, the
            // writer asking again means it.
            const bool insist = std::exchange(quitRefused_, false);
            flushAll([this, insist](const Refusals& refused) {
                if (!insist && holdsUnsavedText(refused)) {
                    isTerminating_ = false;
                    quitRefused_ = true;
                    if (onQuitRefused)
                        onQuitRefused();
                    return;
                }
                replyTerminate();
            });
        }
        return;
    }
    saveSession();
    replyTerminate();
}

bool Shell::holdsUnsavedText(const Refusals& refused) {
    for (const auto& weak : refused) {
        auto win = weak.lock();
        if (!win || !owns(win.get()))
            continue;
        // The page holds text that is nowhere else, and shows its notice
        // about it.
        bringToFront(*win);
        return true;
    }
    return false;
}

void Shell::flushAll(std::function<void(const Refusals&)> then) {
    saveSession();
    auto refused = std::make_shared<Refusals>();
    std::vector<PageFlush> pages;
    forEachReadyPage([&](DocWin& w) {
        std::weak_ptr<DocWin> weak = w.weak_from_this();
        pages.push_back([this, weak, refused](std::function<void()> answered) {
            auto win = weak.lock();
            if (!win)
                return;
            win->callAsync("return await oq.flush(true)",
                           [this, answered, refused](DocWin& d, std::optional<nlohmann::json> answer) {
                               if (answer && answer->is_boolean() && !answer->get<bool>())
                                   refused->push_back(d.weak_from_this());
                               snapshotAfterFlush(d);
                               answered();
                           });
        });
    });
    runFlush(pages, clock_, kFlushLimit, [refused, then = std::move(then)] { then(*refused); });
}

void Shell::snapshotAfterFlush(DocWin& win) {
    if (!win.path)
        return;
    const std::string path = *win.path;
    auto bytes = FS::readFile(path);
    if (!bytes)
        return;
    FS::historyQueue().sync([&] { FS::writeSnapshot(path, *bytes, true); });
}

void Shell::replyTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    // A document may have got its name during the flush: the session is saved
    // again now, and the delayed save has nothing left to do.
    if (persistT_)
        persistT_->cancel();
    saveSession();
    ud().flush();
    if (onTerminate)
        onTerminate();
}
