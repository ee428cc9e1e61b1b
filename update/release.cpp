/*
 * Returns the values the build sets by macro; useFeedForTesting() fills two optionals that start
 * empty, and feedURL() prefers the first to the macro.
 */
#include "update/release.h"

namespace update {
namespace {

// Built on first use, so no order of static initialization matters.
std::optional<std::string>& testFeed() {
    static std::optional<std::string> feed;
    return feed;
}

std::optional<std::string>& testCAFile() {
    static std::optional<std::string> file;
    return file;
}

}  // namespace

std::string feedURL() {
    return testFeed().value_or(NORAVI_UPDATE_FEED);
}

std::int64_t buildNumber() {
    return NORAVI_BUILD_NUMBER;
}

const char* builtInReleaseKey() {
    return NORAVI_UPDATE_KEY;
}

void useFeedForTesting(std::string feed, std::string caFile) {
    testFeed() = std::move(feed);
    testCAFile() = std::move(caFile);
}

std::optional<std::string> feedCAFileForTesting() {
    return testCAFile();
}

}  // namespace update
