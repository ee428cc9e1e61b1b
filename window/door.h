// The door glyph: the program's own sign for the own-words guard, drawn as
// line art wherever a door is shown (the page's "door.closed"/"door.open"
// icons, the main menu). The outline is worked out as plain numbers first
// (doorGlyph), so its geometry can be checked without drawing anything.
#pragma once

#include "platform/gobject_ptr.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <variant>
#include <vector>

struct DoorGlyph {
    struct MoveTo {
        double x, y;
    };
    struct LineTo {
        double x, y;
    };
    // A circular arc about (cx, cy) from angle a1 to a2 (radians, cairo's
    // convention with y growing downwards); `negative` runs it with falling
    // angles.
    struct Arc {
        double cx, cy, r, a1, a2;
        bool negative;
    };
    using Op = std::variant<MoveTo, LineTo, Arc>;

    std::vector<Op> outline;  // frame, threshold and (open) leaf: stroked once
    double lineWidth = 0;
    double knobX = 0, knobY = 0, knobR = 0;  // filled after the stroke
};

// The glyph at size × size (top-left origin), every number already scaled.
DoorGlyph doorGlyph(bool open, double size);

// The rounded corner between two straight lines: from (curX, curY) towards
// (x1, y1), turning towards (x2, y2), with radius r. Appends the line up to
// where the arc starts and the arc itself; when the points leave no corner
// (coincident or in one line, or r is 0) it is a plain line to (x1, y1).
void appendArcTo(std::vector<DoorGlyph::Op>& ops, double curX, double curY, double x1, double y1, double x2,
                 double y2, double r);

// Draws the glyph in black into cr at its current transformation. Always true.
bool drawDoor(cairo_t* cr, bool open, double size);

// The glyph as a texture of size × size points at `scale` pixels per point,
// black on transparent. A texture is also a GIcon, so a menu can show it.
platform::GRef<GdkTexture> doorImage(bool open, double size, int scale = 2);
