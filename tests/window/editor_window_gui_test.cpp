// The program's own editor page in a real document window: it asks "init",
// reports "ready", and its errors would show as "JS:" lines.
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "window/asset_bundle.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

TEST(EditorWindow, ThePackedPageSetsItselfUp) {
    if (!AssetBundle::hasAnyEntry())
        GTEST_SKIP() << "built without a packed page";
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "a.md", "# Hello\n"));
    FakeAppDelegate app;
    StdoutCapture out;
    auto win = DocWin::create(app, tmp.path(), tmp / "a.md", false, std::nullopt);
    app.wins.push_back(win);
    HostWindow& host = HostWindow::create(nullptr);
    win->attachTo(host);
    host.present();
    EXPECT_TRUE(spinUntil([&] { return win->ready; }, 120s)) << out.text();
    // "init" handed the document over.
    EXPECT_FALSE(win->initOpen.has_value());
    EXPECT_EQ(out.text().find("nav fail"), std::string::npos) << out.text();
}

}  // namespace
