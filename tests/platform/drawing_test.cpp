// Which device folders count as a machine with a graphics processor.
#include "platform/drawing.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// Each case lays out device paths beneath an empty folder and passes that folder to hasGpu. The
// entries are empty ordinary files, so the expected answers rest on where the paths lie:
// renderD129 under dri counts, while renderD128 at the top level does not.
TEST(Drawing, AGpuIsARenderNodeOrNvidiasControlDevice) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> devices;
        bool gpu;
    };
    const Case cases[] = {
        {"no device folder", {}, false},
        // simpledrm and other display-only drivers: a card, no render node.
        {"display only", {"dri/card0", "dri/by-path/platform-simple-framebuffer.0-card"}, false},
        {"render node", {"dri/card0", "dri/renderD128"}, true},
        {"second render node only", {"dri/renderD129"}, true},
        {"nvidia without its DRM module", {"nvidiactl", "nvidia0"}, true},
        {"a file merely named like one", {"renderD128"}, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so entries made for one case cannot decide the next.
        testsupport::TempDir dev;
        for (const char* d : c.devices)
            ASSERT_TRUE(testsupport::writeFile(dev / d, "")) << d;
        EXPECT_EQ(platform::drawing::hasGpu(dev.path()), c.gpu) << c.name;
    }
}

// Flags already given are kept as written and gl-disable is joined on with a comma. Nothing is
// added when it already stands there as a whole word, after a space too, or when all is given.
TEST(Drawing, OpenGlIsTurnedOffBesideTheDebugFlagsAlreadyGiven) {
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "gl-disable"},
        {"", "gl-disable"},
        {"misc", "misc,gl-disable"},
        {"misc:events", "misc:events,gl-disable"},
        {"gl-disable", "gl-disable"},
        {"misc gl-disable", "misc gl-disable"},
        {"all", "all"},
        // A flag that merely begins like it is another flag.
        {"gl-disablex", "gl-disablex,gl-disable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::drawing::withoutGl(c.given), c.expected) << (c.given ? c.given : "(unset)");
}

}  // namespace
