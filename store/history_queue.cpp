/*
 * Hands out the serial queue "oq.history", which runs history writes one by one.
 */
#include "store/history.h"

#include "platform/dispatch.h"

namespace FS {

platform::dispatch::SerialQueue& historyQueue() {
    return platform::dispatch::serialQueue("oq.history");
}

}  // namespace FS
