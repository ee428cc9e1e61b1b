// One flush of every ready page before the program quits, relaunches or
// installs: each page is asked to write out what it holds, and `done` runs
// exactly once, when every page has answered (and its snapshot is written) or
// when the time limit has passed, whichever comes first.
#pragma once

#include "platform/clock.h"

#include <functional>
#include <vector>

// Asks one page to flush; calls `answered` once the flush has answered and
// its follow-up work is done. `answered` may be dropped (a page that never
// answers): the time limit then ends the wait.
using PageFlush = std::function<void(std::function<void()> answered)>;

// With no page, `done` runs before runFlush returns. Main thread only.
void runFlush(const std::vector<PageFlush>& pages, platform::Clock& clock, double limitSeconds,
              std::function<void()> done);
