// The full-screen notices keep their decimal points whatever the locale: a
// German locale writes "0,0", which would hand the page a fourth argument.
#include "tests/support/german_locale.h"
#include "window/frame.h"
#include "window/full_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GermanNumbers : public testsupport::UnderGermanLocale<> {};

TEST_F(GermanNumbers, SetFullScripts) {
    struct Case {
        bool full;
        std::array<double, 2> lights;
        double height;
        const char* script;
    };
    const Case cases[] = {
        {true, {66, 19}, 28, "oq.setFull(true)"},
        {false, {66, 19}, 0, "oq.setFull(false, [66.0,19.0], 0.0)"},
        {false, {70.5, 19.25}, 28, "oq.setFull(false, [70.5,19.25], 28.0)"},
        {false, {1180, 18}, 34.5, "oq.setFull(false, [1180.0,18.0], 34.5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setFullScript(c.full, c.lights, c.height), c.script);
}

TEST_F(GermanNumbers, FrameLines) {
    EXPECT_EQ(rectText({160.5, -3, 1120, 780}), "{{160.5, -3}, {1120, 780}}");
    EXPECT_EQ(rectFromText("{{160.5, -3}, {1120, 780}}"), (Rect{160.5, -3, 1120, 780}));
}

}  // namespace
