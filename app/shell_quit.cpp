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
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace {

// How long a quit waits for the pages, for each wait for the keys still on
// their way to them and once for their saves. A page that answers gives up
// on a slow save after 2.4 s (on keys after 2.5 s, when it says how many it
// has seen) and says so; the limit is for pages that do not answer at all,
// with room for a loaded machine. All the waits for keys together end after
// kKeysLimit.
constexpr double kFlushLimit = 5.0;

using Windows = std::vector<const DocWin*>;

struct KeyWait {
    Windows waiting;                               // asked, not answered yet
    Windows late;                                  // keys still missing when it ended
    std::map<const DocWin*, std::int64_t> seen;    // presses each page had seen
    // The presses handed to each page before the quit was asked: keys
    // pressed later (a key held down at logout) do not keep it waiting.
    std::map<const DocWin*, std::uint64_t> pressed;
    double until = 0;                              // when the wait ends, whatever the pages say
};

// Asks each page to wait for the keys typed before the request. A page whose
// own limit ran out while keys still came in answers how many it has seen,
// and is asked again while time is left; one that got none in that time is
// late. `done` runs once no page is left to ask; a page that did not answer
// a whole wait stays waiting, one still answering when the time was up is
// late.
void waitForKeys(std::vector<std::weak_ptr<DocWin>> pages, platform::Clock& clock, std::shared_ptr<KeyWait> wait,
                 std::function<void()> done) {
    if (pages.empty()) {
        done();
        return;
    }
    const double left = wait->until - clock.now();
    if (left <= 0) {
        for (const auto& weak : pages)
            if (auto win = weak.lock())
                wait->late.push_back(win.get());
        done();
        return;
    }
    auto again = std::make_shared<std::vector<std::weak_ptr<DocWin>>>();
    auto asked = std::make_shared<Windows>();
    std::vector<PageFlush> asks;
    for (const auto& weak : pages) {
        auto win = weak.lock();
        if (!win)
            continue;
        wait->waiting.push_back(win.get());
        asked->push_back(win.get());
        asks.push_back([weak, wait, again](std::function<void()> answered) {
            auto win = weak.lock();
            if (!win)
                return;
            const std::uint64_t pressed = wait->pressed[win.get()];
            win->callAsync(DocWin::keysInCall(pressed), [answered, wait, again](DocWin& d,
                                                                                std::optional<nlohmann::json> a) {
                std::erase(wait->waiting, &d);
                if (a && a->is_number_integer()) {
                    const auto n = a->get<std::int64_t>();
                    auto [it, first] = wait->seen.try_emplace(&d, -1);
                    if (n > it->second) {
                        it->second = n;
                        again->push_back(d.weak_from_this());
                    } else {
                        wait->late.push_back(&d);
                    }
                } else if (a && a->is_boolean() && !a->get<bool>()) {
                    wait->late.push_back(&d);
                }
                answered();
            });
        });
    }
    const bool lastWait = left < kFlushLimit;
    runFlush(asks, clock, lastWait ? left : kFlushLimit,
             [&clock, wait, again, asked, lastWait, done = std::move(done)]() mutable {
                 if (lastWait) {
                     // Time is up: pages that answered before and are still
                     // taking keys are late, not hung.
                     for (const DocWin* d : *asked) {
                         if (std::find(wait->waiting.begin(), wait->waiting.end(), d) == wait->waiting.end() ||
                             !wait->seen.contains(d))
                             continue;
                         std::erase(wait->waiting, d);
                         wait->late.push_back(d);
                     }
                 }
                 waitForKeys(std::exchange(*again, {}), clock, wait, std::move(done));
             });
}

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
    // First the keys typed before the request reach every page.
    auto wait = std::make_shared<KeyWait>();
    wait->until = clock_.now() + kKeysLimit;
    std::vector<std::weak_ptr<DocWin>> asked;
    forEachReadyPage([&](DocWin& w) {
        asked.push_back(w.weak_from_this());
        wait->pressed[&w] = w.keysHanded();
    });
    waitForKeys(std::move(asked), clock_, wait, [this, wait, then = std::move(then)]() mutable {
        // Windows whose page did not answer in time, or took no key in a
        // whole wait: their text may be on disk nowhere.
        auto late = std::make_shared<Windows>(wait->late);
        late->insert(late->end(), wait->waiting.begin(), wait->waiting.end());
        // Then every page that answered saves.
        auto refused = std::make_shared<Refusals>();
        auto saving = std::make_shared<Windows>();
        std::vector<PageFlush> pages;
        forEachReadyPage([&](DocWin& w) {
            if (std::find(wait->waiting.begin(), wait->waiting.end(), &w) != wait->waiting.end())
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
    // Copied from the file, never read into memory whole.
    FS::historyQueue().sync([&] { DocIO::snapshotFile(path, std::nullopt, UINT64_MAX, true); });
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
