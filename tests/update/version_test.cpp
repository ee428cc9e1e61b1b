/*
 * Pins the rules that decide whether an update is offered and when to look for one. Version texts
 * are compared first, a build number settles a tie, and a time check limits how often the
 * automatic look happens. Odd input is expected to give a defined result, such as 0 for an
 * unreadable part or 1 for an unreadable build.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(VersionTest, ComparesDottedVersionsPartByPart) {
    struct Row {
        std::string a, b;
        int expected;
    };
    // Missing parts count as 0, so "1.2" equals "1.2.0", and parts compare as numbers, so 10 is
    // above 9. A part too large for 64 bits becomes 0 and is not clamped.
    const Row rows[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"v2.0", "1.9", -1},            // a part starting with a letter is 0
        {"2.0-beta", "2.0", 0},         // text after the numerals is ignored
        {"2.rc1", "2.0", 0},
        {"2rc1", "2", 0},
        {"1..2", "1.2", 0},             // empty parts are dropped
        {".1.2.", "1.2", 0},
        {"", "0.0", 0},
        {"1.0.1", "1", 1},
        {"1.2.3.4", "1.2.3.5", -1},
        {"1.\xd9\xa3", "1.0", 0},       // Arabic-Indic three: a numeral, not a decimal digit
        {"1.\xc2\xbd", "1.0", 0},       // one half
        {"1.99999999999999999999", "1.0", 0},  // beyond 64 bits
        {"1.9223372036854775807", "1.9223372036854775806", 1},
        {"1.\xff", "1.0", 0},           // broken UTF-8
    };
    for (const auto& row : rows) {
        EXPECT_EQ(update::compareVersions(row.a, row.b), row.expected) << row.a << " vs " << row.b;
        // The swapped call must give the exact opposite, which also holds the result to -1, 0 or
        // 1.
        EXPECT_EQ(update::compareVersions(row.b, row.a), -row.expected) << row.b << " vs " << row.a;
    }
}

TEST(VersionTest, ReadsBuildNumbersOrFallsBackToOne) {
    struct Row {
        std::string text;
        std::int64_t expected;
    };
    // The whole text must be one optional sign and ASCII digits that fit in 64 bits. One past
    // INT64_MAX falls back to 1 instead of clamping.
    const Row rows[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 1},
        {"12a", 1},
        {"", 1},
        {"+", 1},
        {"-", 1},
        {"+-5", 1},
        {"-+5", 1},
        {" 5", 1},
        {"5 ", 1},
        {"\xd9\xa3", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(update::parseBuild(row.text), row.expected) << '"' << row.text << '"';
}

// "1.2" and "1.2.0" tie, so the build decides; an absent build never wins a tie.
TEST(VersionTest, ASameVersionIsNewerOnlyWithALargerBuild) {
    EXPECT_TRUE(update::isNewerRelease("1.2", 7, "1.2.0", 6));
    EXPECT_FALSE(update::isNewerRelease("1.2", 6, "1.2.0", 6));
    EXPECT_FALSE(update::isNewerRelease("1.2", std::nullopt, "1.2.0", 6));
    EXPECT_TRUE(update::isNewerRelease("1.10", std::nullopt, "1.9", 6));
    EXPECT_FALSE(update::isNewerRelease("1.8", 100, "1.9", 6));  // an older version, whatever its build
}

TEST(VersionTest, TheAutomaticCheckIsDueOnceADayHasPassed) {
    const double now = 1.8e9;
    struct Row {
        double last;
        bool due;
    };
    // The limit of 86400 seconds is inclusive: exactly that age is due, one second less is not. A
    // time in the future counts as due, so a wrong clock can't hold off checks for long.
    const Row rows[] = {
        {0, true},                             // never checked
        {-5, true},
        {now - 86400 + 1, false},
        {now - 86400, true},
        {now - 1e6, true},
        {now, false},
        {now + 1, true},                       // stored by a clock that ran ahead
        {now + 3e8, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(update::isCheckDue(now, row.last), row.due) << row.last;
}

}  // namespace
