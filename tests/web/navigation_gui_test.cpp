// Navigation of a document window's web view, for real: only the page's own
// address loads; web and mail links go to the desktop, and only from the user.
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "web/asset_bundle.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using nlohmann::json;

class Navigation : public WindowTest {
protected:
    void SetUp() override {
        setUrlOpener(&opener);
        WindowTest::SetUp();
    }
    void TearDown() override { setUrlOpener(nullptr); }

    // The page's address and load count after whatever the page tried.
    json where() {
        settle(*win);
        spinUntil([] { return false; }, 300ms);
        auto r = pageCall(*win, "return [location.href, window.__loads];");
        return r ? *r : json();
    }

    RecordingOpener opener;
};

TEST_F(Navigation, OnlyThePageItselfLoads) {
    const json home = json::array({"noravi-app://app/index.html", 1});
    const char* attempts[] = {
        "location.href = 'noravi-app://app/other.html'",
        "location.href = 'noravi-app://app/Index.html'",
        "location.href = 'https://example.org/'",
        "location.href = 'file:///etc/hostname'",
        "window.open('https://example.org/')",
        "history.pushState({}, '', '#x'); history.back()",
    };
    for (const char* js : attempts) {
        pageCall(*win, std::string(js) + "; return 0;");
        EXPECT_EQ(where()[0].get<std::string>().substr(0, 27), "noravi-app://app/index.html") << js;
        EXPECT_EQ(where()[1], 1) << js;
    }
    EXPECT_TRUE(opener.opened.empty());

    // A reload of the page is allowed.
    pageCall(*win, "setTimeout(() => location.reload(), 0); return 0;");
    ASSERT_TRUE(waitForLoad(*win, 2));
    EXPECT_EQ(where(), json::array({"noravi-app://app/index.html", 2}));
}

TEST_F(Navigation, LinksOpenOutsideOnlyFromTheUser) {
    // Scripts the program runs in the page act for the user, like a click.
    for (const char* id : {"web", "mail", "ftp", "rel"})
        pageCall(*win, std::string("document.getElementById('") + id + "').click(); return 0;");
    EXPECT_EQ(where(), json::array({"noravi-app://app/index.html", 1}));
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.org/page", "mailto:someone@example.org"}));

    // A link the page follows on its own, long after any user action, opens
    // nothing.
    opener.opened.clear();
    pageCall(*win, "setTimeout(() => document.getElementById('web').click(), 1500); return 0;");
    spinUntil([] { return false; }, 2500ms);
    EXPECT_EQ(where()[1], 1);
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(Navigation, FailedLoadsAreLogged) {
    StdoutCapture out;
    // A page address the scheme cannot answer.
    AssetBundle::serveForTesting({{"other.html", "<p>x</p>"}});
    webkit_web_view_load_uri(win->web(), "noravi-app://app/index.html");
    EXPECT_TRUE(spinUntil([&] { return out.text().find("nav fail ") != std::string::npos; }, 30s)) << out.text();
}

}  // namespace
