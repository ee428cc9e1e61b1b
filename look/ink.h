// The colours of the native controls ("ink") and the theme swatches: small
// cards that preview a theme of the page. Drawing is a pure function of its
// arguments so it can be checked on an image surface.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;  // 0..1, sRGB
    bool operator==(const Rgba&) const = default;
};

// The controls' colour and its softer variant (the swatch's selection ring),
// in a dark or a light appearance.
Rgba inkColor(bool dark);
Rgba inkSoftColor(bool dark);
// "rgba(r,g,b,a)" for style sheets, locale-free.
std::string cssColor(const Rgba& c);

// The miniature page's colours for a theme: "dark" has its own, any other id
// the light ones.
struct SwatchPalette {
    Rgba background, ink, muted, accent;
};
const SwatchPalette& swatchPalette(std::string_view id);

// A swatch card with its margin and selection ring, drawn at the origin.
inline constexpr int kSwatchWidth = 89;
inline constexpr int kSwatchHeight = 55;
// "system" is split by a slanted line: light on the left, dark on the right.
// `darkAppearance` is the appearance the card is shown in (border and ring).
void drawSwatchCard(cairo_t* cr, std::string_view id, bool selected, bool darkAppearance);
