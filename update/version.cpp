/*
 * Reads version and build texts as numbers and orders them to tell whether a release is newer than
 * the running copy. Malformed text never raises an error but falls back to a fixed value, 0 for a
 * version part and 1 for a build. isNewerRelease() asks compareVersions() first and looks at
 * builds just to settle a tie.
 */
#include "update/version.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <vector>

namespace update {
namespace {

// Accepts more than ASCII digits on purpose of the rule in partValue(): "1b" counts as 1, but "1²"
// is one run that from_chars cannot finish, so it counts as 0.
bool isNumeral(UChar32 c) {
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// The value of one part: its leading run of numerals as a decimal number.
std::int64_t partValue(std::string_view part) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(part.size());
    std::int32_t end = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(part.data(), i, length, c);
        // U8_NEXT yields a negative value for malformed UTF-8, which ends the run like any other
        // character.
        if (c < 0 || !isNumeral(c))
            break;
        end = i;
    }
    std::string_view run = part.substr(0, static_cast<std::size_t>(end));
    std::int64_t value = 0;
    if (run.empty())
        return 0;
    auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (ec != std::errc{} || ptr != run.data() + run.size())
        return 0;
    return value;
}

// Both "1..2" and "1.2." give 1 and 2.
std::vector<std::int64_t> partValues(std::string_view version) {
    std::vector<std::int64_t> values;
    while (!version.empty()) {
        const std::size_t dot = version.find('.');
        std::string_view part = version.substr(0, dot);
        if (!part.empty())
            values.push_back(partValue(part));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return values;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const auto left = partValues(a);
    const auto right = partValues(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::int64_t parseBuild(std::string_view text) {
    // from_chars reads a leading "-" itself but no "+", and no second sign.
    if (text.starts_with('+') && !text.substr(1).starts_with('-'))
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "+7" gives 7, while "7a", a lone "+" and "+-7" all end here.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size())
        return 1;
    return value;
}

bool isNewerRelease(std::string_view version, std::optional<std::int64_t> build,
                    std::string_view currentVersion, std::int64_t currentBuild) {
    const int order = compareVersions(version, currentVersion);
    // A release without a build cannot win a tie.
    return order > 0 || (order == 0 && build && currentBuild < *build);
}

bool isCheckDue(double now, double lastCheck) {
    return lastCheck <= 0 || lastCheck > now || now - lastCheck >= kCheckInterval;
}

}  // namespace update
