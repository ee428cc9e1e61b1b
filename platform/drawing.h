// How the program draws on a machine without a graphics processor. There,
// GL runs on the CPU (Mesa's llvmpipe): GTK's GL renderer compiles its
// shaders on every start with a fresh cache and WebKit composites through
// the same software GL, which costs the first window most of a second and
// every web process tens of megabytes. Drawing in software from the start
// (GTK's cairo renderer, WebKit without accelerated compositing) shows the
// same pixels sooner and with less memory, and costs each keystroke's frame
// a fraction of the processor time. A machine with a GPU keeps the
// toolkits' own choices.
//
// In software every frame the web view produces costs the program's own
// process a copy of the whole view and a redraw of the whole window,
// however little changed: a blinking caret alone keeps it busy while the
// writer thinks. So there the caret stays on, and the buffers of a frame
// are kept for the next one.
#pragma once

#include <string>

namespace platform::drawing {

// Whether the machine has a device a GL driver draws with: a DRM render node
// (dri/renderD*) or NVIDIA's control device, under `devRoot`.
bool hasGpu(const std::string& devRoot = "/dev");

// hasGpu() of this machine, looked up once.
bool softwareOnly();

// Before GTK starts, while the process has one thread: without a GPU, GTK
// draws with cairo and leaves OpenGL alone, unless GSK_RENDERER already
// names a renderer, WebKit does without its DMA-BUF renderer (unless
// WEBKIT_DISABLE_DMABUF_RENDERER is already set), and the buffers of a
// frame are kept for the next (see keepFrameBuffers).
void chooseRenderer();

// GDK_DEBUG's value with OpenGL turned off, given its value so far (null
// when unset). GDK otherwise sets up OpenGL when it opens the display, which
// in software means starting Mesa's renderer, its threads and its shader
// cache for nothing: cairo draws without it.
std::string withoutGl(const char* gdkDebug);

// Frees of buffers as large as a window stay in the process's heap instead
// of going back to the kernel: in software every frame allocates and frees
// a few of them (WebKit's copy of the view, GTK's frame), and memory the
// kernel hands out anew is faulted in and zeroed page by page, which costs
// more than drawing the frame. Only in software drawing, called by
// chooseRenderer.
void keepFrameBuffers();

// Once GTK has started: in software drawing the carets of the program's
// text (the web views' and GTK's own) stay on. A blink redraws the whole
// window twice a second, and WebKit's caret asks for frames while it blinks.
void steadyCaret();

// The user style sheet a web view gets in software drawing: its editor's
// caret does not blink either (empty otherwise).
const char* pageStyle();

}  // namespace platform::drawing
