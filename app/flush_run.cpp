/*
 * Counts down the pages' answers in a state shared by their callbacks and the time limit,
 * whichever brings the run to its end.
 */
#include "app/flush_run.h"

#include <memory>

namespace {

struct RunState {
    size_t remaining = 0;
    bool fired = false;
    std::function<void()> done;
    std::shared_ptr<platform::Timer> timer;

    void fire() {
        if (fired)
            return;
        fired = true;
        // The timer's callback holds this state, so moving the timer out also breaks the ownership
        // cycle.
        if (auto t = std::move(timer))
            t->cancel();
        auto d = std::move(done);
        if (d)
            d();
    }
};

}  // namespace

void runFlush(const std::vector<PageFlush>& pages, platform::Clock& clock, double limitSeconds,
              std::function<void()> done) {
    if (pages.empty()) {
        if (done)
            done();
        return;
    }
    auto state = std::make_shared<RunState>();
    state->done = std::move(done);
    // One extra count for the set-up itself, so a page that answers at once
    // cannot end the run before every page was asked.
    state->remaining = pages.size() + 1;
    auto leave = [state] {
        if (state->remaining > 0 && --state->remaining == 0)
            state->fire();
    };
    for (const auto& flush : pages) {
        // One flag per page, so a repeated answer cannot stand in for a silent page.
        auto once = std::make_shared<bool>(false);
        flush([leave, once] {
            if (*once)
                return;
            *once = true;
            leave();
        });
    }
    if (!state->fired)
        state->timer = clock.schedule(limitSeconds, [state] { state->fire(); });
    // Gives back the set-up count: with two pages that answered at once, 3 has fallen to 1, and
    // this call ends the run and cancels the timer.
    leave();
}
