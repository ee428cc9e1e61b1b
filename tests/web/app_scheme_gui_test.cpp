// The noravi-app scheme under a real web view: the packed page loads with its
// style sheets and fonts, and requests for missing or escaping names fail.
#include "web/app_scheme.h"
#include "web/asset_bundle.h"

#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::callAsync;
using testsupport::loadAndWait;
using testsupport::spinUntil;
using testsupport::TestWebView;

namespace {

class AppSchemeView : public testing::Test {
protected:
    void SetUp() override {
        if (!AssetBundle::hasAnyEntry())
            GTEST_SKIP() << "built without a packed page";
    }
    TestWebView web;
};

}  // namespace

TEST_F(AppSchemeView, PageLoadsWithItsStylesAndFonts) {
    auto load = loadAndWait(web.view(), kPageURL);
    ASSERT_TRUE(load.ok) << load.error;
    // The page's script runs: its first act is to ask for its state.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& m : web.messages())
            if (m.value("cmd", "") == "init")
                return true;
        return false;
    })) << "the page posted no init request";

    auto r = callAsync(web.view(), R"(
        const el = document.createElement('span');
        el.className = 'katex';
        el.textContent = 'x';
        document.body.append(el);
        await document.fonts.load('16px KaTeX_Main');
        await document.fonts.ready;
        const loaded = [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family);
        return {
            secure: window.isSecureContext,
            katexFont: el ? getComputedStyle(el).fontFamily : null,
            fontsStatus: document.fonts.status,
            loaded,
        };
    )");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["secure"], true);
    EXPECT_EQ(r.value["katexFont"].get<std::string>().rfind("KaTeX_Main", 0), 0u) << r.value.dump();
    EXPECT_EQ(r.value["fontsStatus"], "loaded");
    bool mainLoaded = false;
    for (const auto& f : r.value["loaded"])
        mainLoaded |= f == "KaTeX_Main";
    EXPECT_TRUE(mainLoaded) << r.value.dump();
}

// The editor inserts its own style elements; the page's policy lets them in
// by a nonce that is new on every load, and still keeps out a style element
// without it.
TEST_F(AppSchemeView, EditorStylesPassThePolicyByAFreshNonce) {
    const char* probe = R"(
        const editor = document.querySelector('.cm-editor');
        const scroller = document.querySelector('.cm-scroller');
        const foreign = document.createElement('style');
        foreign.textContent = '#center { outline: 7px solid red; }';
        document.head.append(foreign);
        const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]').content;
        return {
            editorDisplay: editor ? getComputedStyle(editor).display : null,
            scrollerHeight: scroller ? getComputedStyle(scroller).height : null,
            editorHeight: editor ? getComputedStyle(editor).height : null,
            foreign: getComputedStyle(document.getElementById('center')).outlineWidth,
            nonce: (policy.match(/'nonce-([^']+)'/) || [])[1] || null,
        };
    )";
    std::vector<std::string> nonces;
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(loadAndWait(web.view(), kPageURL).ok);
        ASSERT_TRUE(spinUntil([&] {
            auto r = callAsync(web.view(), "return !!document.querySelector('.cm-editor');");
            return r.ok && r.value == true;
        }));
        auto r = callAsync(web.view(), probe);
        ASSERT_TRUE(r.ok) << r.error;
        // CodeMirror's base theme makes the editor a flex column whose
        // scroller fills it; unstyled it is a plain block that never scrolls.
        EXPECT_EQ(r.value["editorDisplay"], "flex") << r.value.dump();
        EXPECT_EQ(r.value["scrollerHeight"], r.value["editorHeight"]) << r.value.dump();
        EXPECT_EQ(r.value["foreign"], "0px") << r.value.dump();
        ASSERT_TRUE(r.value["nonce"].is_string()) << r.value.dump();
        nonces.push_back(r.value["nonce"]);
    }
    EXPECT_EQ(nonces[0].size(), 24u);
    EXPECT_NE(nonces[0], "NORAVI-STYLE-NONCE");
    EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(AppSchemeView, ResponsesCarryTypeLengthAndNoStore) {
    ASSERT_TRUE(loadAndWait(web.view(), kPageURL).ok);
    auto r = callAsync(web.view(), R"(
        const res = await fetch(name);
        const body = await res.arrayBuffer();
        return {
            status: res.status,
            type: res.headers.get('Content-Type'),
            length: res.headers.get('Content-Length'),
            cache: res.headers.get('Cache-Control'),
            size: body.byteLength,
        };
    )", {{"name", "katex/fonts/KaTeX_Main-Regular.woff2"}});
    ASSERT_TRUE(r.ok) << r.error;
    const auto expected = AssetBundle::data("katex/fonts/KaTeX_Main-Regular.woff2");
    ASSERT_TRUE(expected);
    EXPECT_EQ(r.value["status"], 200);
    EXPECT_EQ(r.value["type"], "font/woff2");
    EXPECT_EQ(r.value["length"], std::to_string(expected->size()));
    EXPECT_EQ(r.value["cache"], "no-store");
    EXPECT_EQ(r.value["size"], expected->size());
}

TEST_F(AppSchemeView, MissingAndEscapingNamesFail) {
    ASSERT_TRUE(loadAndWait(web.view(), kPageURL).ok);
    // From inside the page: each fetch must fail, not answer.
    auto r = callAsync(web.view(), R"(
        const out = {};
        for (const name of names) {
            try { await fetch(name); out[name] = 'served'; }
            catch (e) { out[name] = 'failed'; }
        }
        return out;
    )", {{"names", {"missing.js", "katex/..%2Findex.html", "a...b.js", "Index.html"}}});
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& [name, outcome] : r.value.items())
        EXPECT_EQ(outcome, "failed") << name;

    // As the page itself, and on another host.
    for (const char* url : {"noravi-app://app/missing.html", "noravi-app://app/katex/..%2Findex.html",
                            "noravi-app://elsewhere/index.html"}) {
        auto load = loadAndWait(web.view(), url);
        EXPECT_FALSE(load.ok) << url;
    }
}
