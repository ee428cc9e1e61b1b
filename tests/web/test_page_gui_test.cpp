// A test can have the noravi-app scheme serve a page of its own.
#include "web/app_scheme.h"

#include "tests/support/test_pages.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(TestPages, ServedInPlaceOfTheEditorPage) {
    // An unknown name is reported by the return value, not by an empty page.
    EXPECT_FALSE(useTestPage("no-such-page"));
    auto probe = testPage("probe");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->count("empty.txt"), 1u);

    // The page is chosen before the view loads kPageURL, since the same address would otherwise
    // bring the editor page.
    ASSERT_TRUE(useTestPage("probe"));
    TestWebView web;
    auto load = loadAndWait(web.view(), kPageURL);
    ASSERT_TRUE(load.ok) << load.error;
    // The page's message arrives through the main loop and may come after the load has finished,
    // so it is waited for before front() is read.
    ASSERT_TRUE(spinUntil([&] { return !web.messages().empty(); }));
    EXPECT_EQ(web.messages().front(), (nlohmann::json{{"cmd", "log"}, {"msg", "probe"}}));
    auto r = evaluate(web.view(), "document.getElementById('probe').textContent");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "probe page");
}
