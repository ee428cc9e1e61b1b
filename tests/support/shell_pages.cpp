#include "tests/support/shell_pages.h"

#include "store/root.h"
#include "tests/support/bridge_harness.h"

#include <vector>

namespace testsupport {

void ShellPagesTest::openPages() {
    for (auto* w : {&a, &b}) {
        *w = openTestWindow(shell, home);
        ASSERT_TRUE(*w);
        repliesTo(**w, "{cmd: 'ready'}");
    }
}

void ShellPagesTest::TearDown() {
    for (auto& w : std::vector(shell.wins))
        w->close();
    FS::setRoot("");
}

nlohmann::json ShellPagesTest::told(DocWin& w, const std::string& fn) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& c : pageCalls(w, fn))
        out.push_back(c["args"]);
    return out;
}

}  // namespace testsupport
