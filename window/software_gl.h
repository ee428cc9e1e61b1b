// Displays whose OpenGL is drawn by the CPU (Mesa's llvmpipe or softpipe: a
// virtual machine, a remote or virtual display). There every frame that GTK
// and WebKit draw through OpenGL costs a great deal of processor time, and a
// keystroke waits for two such frames; GTK's cairo renderer and WebKit's
// painting without accelerated compositing draw the same for far less.
#pragma once

#include <string_view>

#include <webkit/webkit.h>

namespace SoftwareGL {

// Whether an OpenGL renderer name (GL_RENDERER) names a CPU renderer.
bool isSoftwareRenderer(std::string_view renderer);

// Whether the default display's OpenGL is drawn by the CPU; asked once, then
// remembered. A display without OpenGL counts as not (GTK draws with cairo
// there by itself).
bool onDisplay();

// Sets a new web view up for the display: without accelerated compositing
// on a CPU-drawn one. The first call also chooses GTK's cairo renderer for
// the process, unless GSK_RENDERER already chooses one; GTK reads that when
// it draws its first window, so a web view must be made before any window
// is shown.
void setUp(WebKitSettings* settings);

}  // namespace SoftwareGL
