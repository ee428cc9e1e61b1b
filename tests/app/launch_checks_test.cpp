// The launch's offers: 0.6 s after the start the offer to move the program
// into place, and unless that leads to a relaunch, 1.4 s later the automatic
// update check, once per run.
#include "app/shell.h"

#include "platform/clock.h"
#include "platform/defaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

TEST(LaunchChecksTest, TheMoveOfferComesFirstAndARelaunchSkipsTheUpdateCheck) {
    struct Row {
        const char* what;
        std::optional<bool> relaunch;  // the move offer's answer; none: no offer in this build
        bool checks;
    };
    const Row rows[] = {
        {"no move offer", std::nullopt, true},
        {"the offer declined", false, true},
        {"the program moved and relaunching", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto ud = platform::makeMemoryDefaults();
        platform::ManualClock clock;
        Shell shell{*ud, Opts{}, clock};
        std::vector<std::string> calls;
        if (row.relaunch)
            shell.offerMove = [&](std::function<void(bool)> then) {
                calls.push_back("offer");
                then(*row.relaunch);
            };
        shell.automaticUpdateCheck = [&] { calls.push_back("check"); };
        shell.scheduleLaunchChecks();
        shell.scheduleLaunchChecks();  // once per run
        clock.advance(0.59);
        EXPECT_TRUE(calls.empty());
        clock.advance(0.02);
        EXPECT_EQ(calls, row.relaunch ? std::vector<std::string>{"offer"} : std::vector<std::string>{});
        clock.advance(1.38);
        EXPECT_EQ(calls.size(), row.relaunch ? 1u : 0u) << "the check waits 1.4 s after the offer";
        clock.advance(0.02);
        std::vector<std::string> expected;
        if (row.relaunch)
            expected.push_back("offer");
        if (row.checks)
            expected.push_back("check");
        EXPECT_EQ(calls, expected);
        clock.advance(100);
        EXPECT_EQ(calls, expected);
    }
}

}  // namespace
