/*
 * Lists a document's snapshots and reads their texts in one synchronous job on the history queue,
 * in the listed order.
 */
#include "tests/support/history_texts.h"

#include "platform/dispatch.h"
#include "store/history.h"

namespace testsupport {

std::vector<std::string> historyTexts(const std::string& path) {
    std::vector<std::string> out;
    FS::historyQueue().sync([&] {
        for (const auto& s : FS::historyList(path))
            out.push_back(FS::historyRead(path, s.id));
    });
    return out;
}

}  // namespace testsupport
