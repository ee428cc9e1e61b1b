#include "window/door.h"

#include "platform/cairo_ptr.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The glyph is designed on a 16 × 16 grid.
constexpr double kGrid = 16;

}  // namespace

void appendArcTo(std::vector<DoorGlyph::Op>& ops, double curX, double curY, double x1, double y1, double x2,
                 double y2, double r) {
    // Unit vectors from the corner back to the current point and on to the
    // end point.
    double ax = curX - x1, ay = curY - y1;
    double bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    if (r <= 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-12 * la * lb) {
        ops.push_back(DoorGlyph::LineTo{x1, y1});
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // Half the angle between the two legs decides how far from the corner the
    // circle touches them and how far its centre lies along the bisector.
    double half = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0)) / 2;
    double along = r / std::tan(half);
    double toCentre = r / std::sin(half);
    double sx = x1 + ax * along, sy = y1 + ay * along;
    double ex = x1 + bx * along, ey = y1 + by * along;
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    double cx = x1 + mx / lm * toCentre, cy = y1 + my / lm * toCentre;
    // Travelling from the current point through the corner, a turn with a
    // positive cross product of the headings raises the angle about the
    // centre; the heading cross product is the negated leg cross product.
    bool negative = cross > 0;
    ops.push_back(DoorGlyph::LineTo{sx, sy});
    ops.push_back(DoorGlyph::Arc{cx, cy, r, std::atan2(sy - cy, sx - cx), std::atan2(ey - cy, ex - cx), negative});
}

DoorGlyph doorGlyph(bool open, double size) {
    const double s = size / kGrid;
    DoorGlyph g;
    auto& o = g.outline;
    // Frame: up the left post, round the top corners, down the right post.
    o.push_back(DoorGlyph::MoveTo{4 * s, 14 * s});
    o.push_back(DoorGlyph::LineTo{4 * s, 3.2 * s});
    appendArcTo(o, 4 * s, 3.2 * s, 4 * s, 2 * s, 5.2 * s, 2 * s, 1.2 * s);
    o.push_back(DoorGlyph::LineTo{10.8 * s, 2 * s});
    appendArcTo(o, 10.8 * s, 2 * s, 12 * s, 2 * s, 12 * s, 3.2 * s, 1.2 * s);
    o.push_back(DoorGlyph::LineTo{12 * s, 14 * s});
    // Threshold.
    o.push_back(DoorGlyph::MoveTo{2.2 * s, 14 * s});
    o.push_back(DoorGlyph::LineTo{13.8 * s, 14 * s});
    if (open) {
        // The leaf swung towards the viewer.
        o.push_back(DoorGlyph::MoveTo{4 * s, 2.2 * s});
        o.push_back(DoorGlyph::LineTo{8.4 * s, 3.6 * s});
        o.push_back(DoorGlyph::LineTo{8.4 * s, 15 * s});
        o.push_back(DoorGlyph::LineTo{4 * s, 14 * s});
    }
    g.lineWidth = 1.35 * s;
    g.knobR = 0.85 * s;
    g.knobX = (open ? 7.1 : 9.9) * s;
    g.knobY = (open ? 9.0 : 8.4) * s;
    return g;
}

bool drawDoor(cairo_t* cr, bool open, double size) {
    DoorGlyph g = doorGlyph(open, size);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_new_path(cr);
    for (const auto& op : g.outline) {
        if (auto* m = std::get_if<DoorGlyph::MoveTo>(&op))
            cairo_move_to(cr, m->x, m->y);
        else if (auto* l = std::get_if<DoorGlyph::LineTo>(&op))
            cairo_line_to(cr, l->x, l->y);
        else if (auto* a = std::get_if<DoorGlyph::Arc>(&op)) {
            if (a->negative)
                cairo_arc_negative(cr, a->cx, a->cy, a->r, a->a1, a->a2);
            else
                cairo_arc(cr, a->cx, a->cy, a->r, a->a1, a->a2);
        }
    }
    cairo_set_line_width(cr, g.lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, g.knobX, g.knobY, g.knobR, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

platform::GRef<GdkTexture> doorImage(bool open, double size, int scale) {
    int px = static_cast<int>(std::ceil(size * scale));
    if (px <= 0)
        return {};
    platform::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    {
        platform::CairoPtr cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), scale, scale);
        drawDoor(cr.get(), open, size);
    }
    cairo_surface_flush(surface.get());
    // Cairo's ARGB32 is premultiplied native-endian, which GDK names B8G8R8A8
    // premultiplied on little-endian machines and A8R8G8B8 on big-endian ones.
    int stride = cairo_image_surface_get_stride(surface.get());
    auto bytes = platform::GRef<GBytes>::adopt(
        g_bytes_new(cairo_image_surface_get_data(surface.get()), static_cast<gsize>(stride) * px));
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    GdkMemoryFormat format = GDK_MEMORY_B8G8R8A8_PREMULTIPLIED;
#else
    GdkMemoryFormat format = GDK_MEMORY_A8R8G8B8_PREMULTIPLIED;
#endif
    return platform::GRef<GdkTexture>::adopt(gdk_memory_texture_new(px, px, format, bytes.get(), stride));
}
