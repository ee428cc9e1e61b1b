// The history's four settings: parsed from the environment once per process.
#include "store/history.h"

#include "platform/gobject_ptr.h"
#include "store/support.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace FS {
namespace {

struct Settings {
    std::string root;
    double throttle = kDefaultHistoryThrottle;
    int64_t docCap = kDefaultHistoryDocCap;
    int64_t totalCap = kDefaultHistoryTotalCap;
    bool totalCapSet = false;
};

// Kept for the life of the process: save and snapshot workers may still read
// it while the process exits, after function statics are destroyed.
const Settings& settings() {
    static const Settings& s = *new Settings([] {
        Settings out;
        const char* dir = std::getenv("OQ_HISTORY_DIR");
        if (dir && *dir) {
            // A relative value is taken from the working folder, as a file
            // URL made from it would be.
            platform::GCharPtr abs(g_canonicalize_filename(dir, nullptr));
            out.root = dir[0] == '/' ? std::string(dir) : std::string(abs.get());
        } else {
            out.root = supportDir() + "/history";
        }
        out.throttle = parseHistoryThrottle(std::getenv("OQ_HISTORY_THROTTLE"));
        out.docCap = parseHistoryCap(std::getenv("OQ_HISTORY_DOC_CAP"), kDefaultHistoryDocCap);
        const char* totalCap = std::getenv("OQ_HISTORY_TOTAL_CAP");
        out.totalCap = parseHistoryCap(totalCap, kDefaultHistoryTotalCap);
        out.totalCapSet = totalCap != nullptr;
        return out;
    }());
    return s;
}

}  // namespace

double parseHistoryThrottle(const char* value) {
    if (!value)
        return kDefaultHistoryThrottle;
    std::string_view text(value);
    // from_chars takes a leading "-" but not "+"; the sign must be followed
    // by the number itself, so "+-1" and "+ 1" stay unparsable.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return kDefaultHistoryThrottle;
    }
    double out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return kDefaultHistoryThrottle;
    return out;
}

std::optional<int64_t> parseDecimalInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse the magnitude as unsigned so INT64_MIN itself is accepted.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1)
            return std::nullopt;
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    if (magnitude > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(magnitude);
}

int64_t parseHistoryCap(const char* value, int64_t fallback) {
    if (!value)
        return fallback;
    return parseDecimalInt64(value).value_or(fallback);
}

const std::string& historyRoot() { return settings().root; }
double historyThrottle() { return settings().throttle; }
int64_t historyDocCap() { return settings().docCap; }
int64_t historyTotalCap() { return settings().totalCap; }
bool historyTotalCapSet() { return settings().totalCapSet; }

}  // namespace FS
