/*
 * Gives callers the serial queue labelled "oq.save", looked up by that label.
 */
#include "platform/dispatch.h"
#include "store/docio.h"

namespace DocIO {

platform::dispatch::SerialQueue& saveQueue() {
    return platform::dispatch::serialQueue("oq.save");
}

}  // namespace DocIO
