// Drawing in software (this machine has no graphics processor): every frame
// of a web view costs a copy and a redraw of the whole window, so nothing
// animates while the writer does nothing, the editor's caret included.
#include "platform/drawing.h"

#include "tests/support/web_view.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(SoftwareDrawing, TheEditorsCaretDoesNotBlink) {
    if (!platform::drawing::softwareOnly())
        GTEST_SKIP() << "this machine draws with a graphics processor";
    TestWebView web;
    // The editor's caret layer blinks with an animation of its own, as
    // CodeMirror styles it.
    auto load = loadAndWait(web.view(),
                            "data:text/html,<style>@keyframes blink { 50% { opacity: 0 } }"
                            ".cm-focused .cm-cursorLayer { animation: steps(1) blink 1.2s infinite }</style>"
                            "<div class='cm-focused'><div class='cm-cursorLayer'>|</div></div>");
    ASSERT_TRUE(load.ok) << load.error;
    auto r = evaluate(web.view(), "getComputedStyle(document.querySelector('.cm-cursorLayer')).animationName");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, "none");
}
