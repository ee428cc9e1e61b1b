// Reading the process's start time from its /proc stat line, whose command
// name is free text.
#include "platform/timeline.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <ctime>
#include <string>
#include <unistd.h>

namespace {

using platform::timeline::startTicks;

// The fields after the command name up to and including the start time, and
// a few after it.
constexpr char kTail[] = " S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0 5678 123456 789";

TEST(Timeline, StartTicksFromStatLines) {
    struct Case {
        std::string line;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {"42 (noravi)" + std::string(kTail), 5678},
        // Names with spaces and parentheses: only the last ')' ends the name.
        {"42 (Web Content)" + std::string(kTail), 5678},
        {"42 (a) 1 2 3 (b))" + std::string(kTail), 5678},
        // A line that ends at the start time.
        {"42 (noravi) S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0 5678", 5678},
        {"42 (noravi) S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0", std::nullopt},
        {"42 (noravi) S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0 56x8 1", std::nullopt},
        {"42 (noravi) S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0 -5 1", std::nullopt},
        {"42 noravi S 1 42 42 0 -1 4194560 900 0 3 0 12 4 0 0 20 0 7 0 5678 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startTicks(c.line), c.want) << c.line;
}

TEST(Timeline, OwnStartLiesInThePastOfTheBootClock) {
    gchar* text = nullptr;
    ASSERT_TRUE(g_file_get_contents("/proc/self/stat", &text, nullptr, nullptr));
    const auto ticks = startTicks(text);
    g_free(text);
    ASSERT_TRUE(ticks);
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &now), 0);
    const double startS = static_cast<double>(*ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    EXPECT_LE(startS, static_cast<double>(now.tv_sec) + 1);
    EXPECT_GT(startS, 0);
}

}  // namespace
