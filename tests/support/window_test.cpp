/*
 * Opens a window for each test and asks it for replies; a failed open skips the test body.
 */
#include "tests/support/window_test.h"

namespace testsupport {

nlohmann::json askPage(DocWin& win, const std::string& msgJs) {
    auto r = request(win, msgJs);
    return r ? *r : nlohmann::json("<no reply>");
}

void WindowTest::SetUp() {
    win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
}

}  // namespace testsupport
