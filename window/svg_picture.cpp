/*
 * Turns SVG bytes into a PNG held in memory. draw parses the bytes, takes the unscaled size from
 * ownSize, fits a scale to the pixel limits, then renders to a cairo surface and encodes that. A
 * failed parse, surface, render or encoding gives an empty optional.
 */
#include "window/svg_picture.h"

#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

namespace SvgPicture {

namespace {

constexpr int kMaxHeight = 8192;
// CSS pixels per inch: what sizes in other units (cm, pt) are reckoned at.
constexpr double kDpi = 96;

// The picture's own size in CSS pixels.
std::pair<double, double> ownSize(RsvgHandle* handle) {
    double w = 0, h = 0;
    // Both numbers must be above zero because draw divides by them; a size in percentages has no
    // pixel value and falls through to the view box.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0)
        return {w, h};
    gboolean hasViewBox = FALSE;
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0)
        return {viewBox.width, viewBox.height};
    return {300, 150};
}

}  // namespace

std::optional<Drawn> draw(std::string_view svg, int maxWidth) {
    if (svg.empty() || maxWidth < 1)
        return std::nullopt;
    platform::GErrorPtr error;
    // From bytes, with no base file: the picture's references to other
    // files and to the network stay unresolved.
    auto handle = platform::adoptGRef(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                                static_cast<gsize>(svg.size()), error.out()));
    if (!handle)
        return std::nullopt;
    // Must come before ownSize, which converts physical units at this setting: a width of 1in
    // gives 96.
    rsvg_handle_set_dpi(handle.get(), kDpi);
    Drawn out;
    std::tie(out.width, out.height) = ownSize(handle.get());
    double scale = std::min(2.0, maxWidth / out.width);
    // One scale serves both axes, so proportions hold: 300 x 150 with maxWidth 450 gives 1.5,
    // hence 450 x 225.
    scale = std::min(scale, kMaxHeight / out.height);
    const int pw = std::max(1, static_cast<int>(std::lround(out.width * scale)));
    // A very flat picture can round to 0: 5000 x 1 at scale 0.2 still gets one row.
    const int ph = std::max(1, static_cast<int>(std::lround(out.height * scale)));
    platform::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        platform::CairoPtr cr(cairo_create(surface.get()));
        const RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, error.out()))
            return std::nullopt;
    }
    if (cairo_surface_write_to_png_stream(surface.get(), platform::appendToString, &out.png) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

}  // namespace SvgPicture
