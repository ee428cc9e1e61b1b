// A real shell with two document windows on the "bridge" test page, both
// ready and showing one writing folder that holds a document: the ground
// of the tests of what the shell tells its pages.
#pragma once

#include "app/opts.h"
#include "app/shell.h"
#include "platform/clock.h"
#include "platform/defaults.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace testsupport {

class ShellPagesTest : public ::testing::Test {
protected:
    // Opens both windows on the writing folder; a derived SetUp makes it the
    // root and prepares its files first. Tearing down closes every window
    // and clears the root.
    void openPages();
    void TearDown() override;
    // What a page was told with fn, as argument lists.
    static nlohmann::json told(DocWin& w, const std::string& fn);

    TempDir tmp;
    const std::string home = tmp / "w";
    const std::string doc = home + "/a.md";
    std::unique_ptr<platform::Defaults> ud = platform::makeMemoryDefaults();
    Shell shell{*ud, Opts{}, platform::systemClock()};
    std::shared_ptr<DocWin> a, b;
};

}  // namespace testsupport
