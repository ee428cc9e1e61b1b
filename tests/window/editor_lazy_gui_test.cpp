// The parts of the editor page that load when first needed (the read view's
// renderer, KaTeX) never make an answer wrong: here they are held back until
// the test lets them through, as a loaded machine may hold them back, and a
// copy or a read view asked for meanwhile waits for them.
#include "tests/window/editor_page_fixture.h"

#include "platform/gobject_ptr.h"

#include <string_view>

using namespace pagetest;

namespace {

// A web context of its own that serves the page as the program does, except
// that the read view's renderer and KaTeX wait while `held` (the parts the
// page shares with them, chunks/chunk-*, do not).
struct LateChunks {
    bool held = true;
    std::vector<platform::GRef<WebKitURISchemeRequest>> waiting;

    void release() {
        held = false;
        for (auto& r : std::exchange(waiting, {}))
            AppSchemeHandler::start(r.get());
    }

    static LateChunks& shared() {
        static LateChunks late;
        return late;
    }

    static WebKitWebContext* context() {
        static WebKitWebContext* c = [] {
            WebKitWebContext* ctx = webkit_web_context_new();
            webkit_web_context_register_uri_scheme(
                ctx, kAppScheme,
                [](WebKitURISchemeRequest* request, gpointer) {
                    LateChunks& late = shared();
                    const std::string_view path = webkit_uri_scheme_request_get_path(request);
                    if (late.held && (path.find("/chunks/render-") != std::string_view::npos ||
                                      path.find("/chunks/katex-") != std::string_view::npos))
                        late.waiting.push_back(platform::GRef<WebKitURISchemeRequest>::ref(request));
                    else
                        AppSchemeHandler::start(request);
                },
                nullptr, nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx),
                                                                  kAppScheme);
            return ctx;
        }();
        return c;
    }
};

class LatePage : public EditorPage {
protected:
    LatePage() : EditorPage(LateChunks::context()) { LateChunks::shared().held = true; }
    ~LatePage() override { LateChunks::shared().release(); }

    // Spins until the page has asked for a lazily loaded file, which now
    // waits.
    void waitForHeldChunk() {
        ASSERT_TRUE(spinUntil([] { return !LateChunks::shared().waiting.empty(); }, kWait))
            << "the page never asked for a lazily loaded part";
    }
};

}  // namespace

TEST_F(LatePage, ACopyMadeBeforeTheRendererArrivedCarriesItsHtml) {
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/late.md", "plain **strong** words", {{"m", 1.0}, {"s", 22}}, cursor);
    waitForHeldChunk();
    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('selectAll')", kWait).ok);

    // From the keyboard: the event is filled at once, with the text; the
    // program's copy follows once the HTML is made.
    auto keyboard = callAsync(web.view(), R"(
        const dt = new DataTransfer();
        const e = new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true });
        document.querySelector('.cm-content').dispatchEvent(e);
        return dt.getData('text/plain');
    )", json::object(), kWait);
    ASSERT_TRUE(keyboard.ok) << keyboard.error;
    EXPECT_EQ(keyboard.value, "plain **strong** words");
    // The native copy: its answer waits too.
    ASSERT_TRUE(evaluate(web.view(), "window.__copy = null; Promise.resolve(oq.copyOut(false))"
                                     ".then((c) => { window.__copy = c; }); 0").ok);
    for (const auto& m : web.messages())
        EXPECT_NE(m.value("cmd", ""), "clipWrite") << "a copy went out without its HTML: " << m.dump();
    EXPECT_EQ(evaluate(web.view(), "window.__copy").value, nullptr);

    LateChunks::shared().release();
    auto write = waitFor("clipWrite", cursor);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->value("text", ""), "plain **strong** words");
    EXPECT_NE(write->value("html", "").find("<strong>strong</strong>"), std::string::npos) << write->dump();
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "window.__copy !== null");
        return v.ok && v.value == true;
    }, kWait));
    auto copy = evaluate(web.view(), "window.__copy");
    EXPECT_EQ(copy.value.value("text", ""), "plain **strong** words");
    EXPECT_NE(copy.value.value("html", "").find("<strong>strong</strong>"), std::string::npos) << copy.value.dump();
    EXPECT_EQ(copy.value.value("own", false), true);
}

TEST_F(LatePage, AReadViewAskedForBeforeTheRendererArrivedComesUpWithItsText) {
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/late.md", "# Late\n\nThe words $x^2$ here.\n", {{"m", 1.0}, {"s", 27}}, cursor);
    waitForHeldChunk();
    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('read')").ok);
    const char* shown = R"(
        (() => {
            const reader = document.getElementById('reader');
            return { reader: !reader.hidden, editor: !document.getElementById('editor').hidden,
                     text: reader.textContent.includes('The words'), math: reader.querySelector('.oq-math')?.textContent ?? null,
                     typeset: !!reader.querySelector('.katex') };
        })()
    )";
    // Meanwhile the editor stays: the read view never comes up empty.
    auto before = evaluate(web.view(), shown);
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.value["reader"], false) << before.value.dump();
    EXPECT_EQ(before.value["editor"], true) << before.value.dump();

    LateChunks::shared().release();
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), shown);
        return v.ok && v.value["reader"] == true;
    }, kWait)) << "the read view never came up";
    auto after = evaluate(web.view(), shown);
    EXPECT_EQ(after.value["editor"], false);
    EXPECT_EQ(after.value["text"], true) << after.value.dump();
    // The math reads as TeX until KaTeX is in, then it is typeset.
    EXPECT_TRUE(after.value["typeset"] == true || after.value["math"] == "x^2") << after.value.dump();
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), shown);
        return v.ok && v.value["typeset"] == true;
    }, kWait)) << "the math was never typeset";
    EXPECT_TRUE(errors().empty()) << errors().front();
}
