// What a document's history holds, for comparisons in tests.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The texts of the document's snapshots, newest first, once the history
// queue has written everything queued before the call.
std::vector<std::string> historyTexts(const std::string& path);

}  // namespace testsupport
