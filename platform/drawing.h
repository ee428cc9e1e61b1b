// How the program draws on a machine without a graphics processor. There,
// GL runs on the CPU (Mesa's llvmpipe): GTK's GL renderer compiles its
// shaders on every start with a fresh cache and WebKit composites through
// the same software GL, which costs the first window most of a second and
// every web process tens of megabytes. Drawing in software from the start
// (GTK's cairo renderer, WebKit without accelerated compositing) shows the
// same pixels sooner and with less memory. A machine with a GPU keeps the
// toolkits' own choices.
#pragma once

#include <string>

namespace platform::drawing {

// Whether the machine has a device a GL driver draws with: a DRM render node
// (dri/renderD*) or NVIDIA's control device, under `devRoot`.
bool hasGpu(const std::string& devRoot = "/dev");

// hasGpu() of this machine, looked up once.
bool softwareOnly();

// Before GTK starts, while the process has one thread: without a GPU, GTK
// draws with cairo, unless GSK_RENDERER already names a renderer.
void chooseRenderer();

}  // namespace platform::drawing
