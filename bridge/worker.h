// Page-command work that runs off the main thread, and its answer.
//
// A command that reads, saves or searches hands a closure to a serial queue
// ("oq.save", "oq.history") or to the pool and answers when it is done. The
// closure returns a value; the answer gets it on the main thread. The window
// is held from the hand-off until the answer has run, so a command never
// loses its window halfway, and the last reference is always let go on the
// main thread: a window is never destroyed on a worker.
//
// A window closed in the meantime gets no answer; the work itself (a save, a
// snapshot) has still happened.
#pragma once

#include "bridge/page_request.h"
#include "platform/dispatch.h"
#include "window/doc_win.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace worker {

// Where the work runs: one serial queue, or the pool at a quality of service.
struct Where {
    platform::dispatch::SerialQueue* queue = nullptr;
    platform::dispatch::QoS qos = platform::dispatch::QoS::UserInitiated;
};

inline Where onQueue(const char* label) { return {&platform::dispatch::serialQueue(label), {}}; }
inline Where onPool(platform::dispatch::QoS qos = platform::dispatch::QoS::UserInitiated) {
    return {nullptr, qos};
}

// Runs work() where told, then answer(win, result) on the main thread while
// the window is still open. Work and Answer must be copyable (they travel in
// std::function); work must not touch the window or any UI state.
template <typename Work, typename Answer>
void offMain(DocWin& win, Where where, Work work, Answer answer) {
    using Result = std::decay_t<std::invoke_result_t<Work&>>;
    platform::dispatch::MainThreadHolder<DocWin> hold(win.shared_from_this());
    platform::dispatch::Task task = [hold, work = std::move(work), answer = std::move(answer)]() mutable {
        Result result = work();
        platform::dispatch::main([hold = std::move(hold), answer = std::move(answer),
                                  result = std::move(result)]() mutable {
            if (hold && hold->isOpen())
                answer(*hold.get(), std::move(result));
        });
    };
    if (where.queue)
        where.queue->async(std::move(task));
    else
        platform::dispatch::global(where.qos, std::move(task));
}

// The common case: what work() returns is the reply to the request.
template <typename Work>
void answerLater(DocWin& win, const PageRequest& r, Where where, Work work) {
    offMain(win, where, std::move(work),
            [id = r.id, noReply = r.noReply](DocWin& w, nlohmann::json value) {
                w.resolve(value, id, noReply);
            });
}

}  // namespace worker
