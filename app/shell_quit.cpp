// Flushing the pages: quietly when the program steps back, and before it
// quits, with a history snapshot of each document once its page has answered.
#include "app/flush_run.h"
#include "app/shell.h"

#include "platform/dispatch.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/history.h"
#include "window/doc_win.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// How long a quit waits for the pages, once for the keys still on their way
// to them and once for their saves. A page that answers gives up on a slow
// save after 2.4 s (on keys after 4.5 s) and says so; the limit is for pages
// that do not answer at all, with room for a loaded machine.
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
    // Windows whose page did not answer in time, or still had keys arriving
    // at its own limit: their text may be on disk nowhere.
    using Windows = std::vector<const DocWin*>;
    auto late = std::make_shared<Windows>();
    // First the keys typed before the request reach every page.
    auto waiting = std::make_shared<Windows>();
    std::vector<PageFlush> keys;
    forEachReadyPage([&](DocWin& w) {
        waiting->push_back(&w);
        keys.push_back([weak = w.weak_from_this(), waiting, late](std::function<void()> answered) {
            auto win = weak.lock();
            if (!win)
                return;
            win->callAsync(win->keysInCall(), [answered, waiting, late](DocWin& d, std::optional<nlohmann::json> a) {
                std::erase(*waiting, &d);
                if (a && a->is_boolean() && !a->get<bool>())
                    late->push_back(&d);
                answered();
            });
        });
    });
    runFlush(keys, clock_, kFlushLimit, [this, waiting, late, then = std::move(then)]() mutable {
        late->insert(late->end(), waiting->begin(), waiting->end());
        // Then every page that answered saves.
        auto refused = std::make_shared<Refusals>();
        auto saving = std::make_shared<Windows>();
        std::vector<PageFlush> pages;
        forEachReadyPage([&](DocWin& w) {
            if (std::find(waiting->begin(), waiting->end(), &w) != waiting->end())
                return;
            saving->push_back(&w);
            pages.push_back([this, weak = w.weak_from_this(), refused, saving](std::function<void()> answered) {
                auto win = weak.lock();
                if (!win)
                    return;
                win->callAsync("return await oq.flush(true)",
                               [this, answered, refused, saving](DocWin& d, std::optional<nlohmann::json> answer) {
                                   std::erase(*saving, &d);
                                   if (answer && answer->is_boolean() && !answer->get<bool>())
                                       refused->push_back(d.weak_from_this());
                                   snapshotAfterFlush(d);
                                   answered();
                               });
            });
        });
        runFlush(pages, clock_, kFlushLimit, [this, refused, saving, late, then = std::move(then)] {
            late->insert(late->end(), saving->begin(), saving->end());
            for (const auto& w : std::vector<std::shared_ptr<DocWin>>(wins)) {
                if (!w || std::find(late->begin(), late->end(), w.get()) == late->end())
                    continue;
                w->showNotice(unansweredNotice(*w));
                refused->push_back(w);
            }
            then(*refused);
        });
    });
}

std::string Shell::unansweredNotice(const DocWin& win) {
    const std::string name = win.documentName();
    return platform::tr("“" + name + "” did not save in time. Text typed after its last save may be lost if "
                        "noravi quits now; quit again to quit anyway.",
                        "“" + name + "”未能及时保存。如果现在退出 noravi，最后一次保存之后输入的内容可能会丢失；"
                        "再次退出即可强制退出。");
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
