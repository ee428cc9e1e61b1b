// The band at the top of a document window that moves the window.
//
// The page fills the whole window, so the window has no title bar of its own
// to hold on to: a press in the top `strip` points of the document's content
// drags the window, and a double press there maximises or restores it. The
// page keeps the places where its own controls sit ("hot" rectangles, in the
// web view's coordinates from its top-left corner): presses there, and
// anywhere below the band, reach the page as usual. A press the band takes
// never reaches the page.
#pragma once

#include "window/frame.h"

#include <vector>

class DocWin;

enum class StripAction { Page, Drag, Zoom };

// Whether (x, y) lies in r: the left and top edges belong to it, the right
// and bottom edges do not.
bool rectContains(const Rect& r, double x, double y);

// What a press does. (x, y) is the press in the web view's coordinates;
// fromTop is its distance from the top of the document's content (the
// overlay that holds the web view and the window buttons); clicks is
// the press count (2 for the second press of a double click).
StripAction stripAction(const std::vector<Rect>& hot, double strip, double x, double y, double fromTop,
                        int clicks);

// Puts the band on the window's web view.
void attachPointerStrip(DocWin& win);
