// Which OpenGL renderer names count as drawn by the CPU.
#include "window/software_gl.h"

#include <gtest/gtest.h>

namespace {

// Names match in any case, as the two llvmpipe rows show. The Radeon row mentions LLVM yet is
// hardware, so a match on "LLVM" alone would break it. An empty name does not count as software.
TEST(SoftwareGL, NamesMesasCpuRenderersOnly) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"LLVMPIPE (LLVM 17.0.0, 128 bits)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoftwareGL::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
