/*
 * Paints the theme cards with cairo and Pango and supplies the ink and palette colours. A card is
 * built from back to front: shadow, miniature page clipped to the rounded card, border, then the
 * ring when it is selected. The page is painted from a palette, and for "system" it is painted
 * twice, the second time through a slanted clip. The caller's clip, matrix and source are saved
 * first and restored at the end, but its current path is not kept, since cairo leaves the path out
 * of that state.
 */
#include "look/ink.h"

#include <pango/pangocairo.h>

#include <charconv>
#include <cmath>

namespace {

// Channels are given as 0 to 255 and stored as 0 to 1, so 47 becomes about 0.184; the alpha is
// already a fraction and passes through unchanged.
constexpr Rgba rgb(int r, int g, int b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

// The opacity multiplies the colour's own alpha: a colour of alpha 0.42 drawn at 0.5 ends up at
// 0.21.
void setSource(cairo_t* cr, const Rgba& c, double opacity = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity);
}

// Cairo joins each arc to the one before with a straight line, which makes the sides. The new
// sub-path keeps it from also drawing a line from an earlier current point. The radius must not
// exceed half the width or height, or the corners would overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A line of `width` drawn inside the rounded rectangle, so nothing spills
// over its edge.
void strokeInside(cairo_t* cr, double x, double y, double w, double h, double r, double width, const Rgba& c,
                  double opacity) {
    // Cairo centres a line on its path, so the path moves in by half the width: a 1.35 line at
    // radius 11 runs 0.675 inside the edge at radius 10.325.
    const double in = width / 2;
    roundedRect(cr, x + in, y + in, w - 2 * in, h - 2 * in, r - in);
    setSource(cr, c, opacity);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_stroke(cr);
}

// Card plus margin on both sides must equal the swatch size in the header: 84 + 5 = 89 and 50 + 5
// = 55.
constexpr double kCardW = 84, kCardH = 50, kMargin = 2.5, kCardRadius = 8.5;

// One miniature page filling the card: a heading "Aa" with a caret-like
// accent bar, and two muted text lines.
void drawPage(cairo_t* cr, const SwatchPalette& p) {
    // Painting fills the whole current clip, so the caller must have clipped to the card first.
    setSource(cr, p.background);
    cairo_paint(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    pango_font_description_set_absolute_size(font, 15 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can go at once.
    pango_font_description_free(font);
    pango_layout_set_text(layout, "Aa", -1);
    int textW = 0, textH = 0;
    pango_layout_get_pixel_size(layout, &textW, &textH);

    constexpr double left = 11, top = 8, barH = 14;
    // Text and bar are both centred in the taller of the two: with text 20 high the row is 20, and
    // the 14-high bar starts 3 below the row's top.
    const double rowH = std::max<double>(textH, barH);
    setSource(cr, p.ink);
    cairo_move_to(cr, left, top + (rowH - textH) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);

    roundedRect(cr, left + textW + 1.5, top + (rowH - barH) / 2, 1.75, barH, 0.75);
    setSource(cr, p.accent);
    cairo_fill(cr);

    const double lineY = top + rowH + 5;
    roundedRect(cr, left, lineY, 44, 2, 1);
    setSource(cr, p.muted, 0.55);
    cairo_fill(cr);
    roundedRect(cr, left, lineY + 2 + 3, 30, 2, 1);
    setSource(cr, p.muted, 0.35);
    cairo_fill(cr);
}

}  // namespace

Rgba inkColor(bool dark) {
    return dark ? rgb(230, 231, 234) : rgb(47, 50, 55);
}

// The same channels as inkColor with a lower alpha; a change to one needs the same change in the
// other.
Rgba inkSoftColor(bool dark) {
    return dark ? rgb(230, 231, 234, 0.55) : rgb(47, 50, 55, 0.42);
}

std::string cssColor(const Rgba& c) {
    auto num = [](double v) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, res.ptr);
    };
    // Rounding undoes the division by 255, so a channel made from 47 is written as "47" even if
    // the product is slightly off.
    auto byte = [&](double v) { return num(std::round(v * 255)); };
    return "rgba(" + byte(c.r) + "," + byte(c.g) + "," + byte(c.b) + "," + num(c.a) + ")";
}

const SwatchPalette& swatchPalette(std::string_view id) {
    static const SwatchPalette dark{rgb(31, 32, 35), rgb(237, 238, 240), rgb(107, 112, 121), rgb(192, 87, 94)};
    static const SwatchPalette light{rgb(255, 255, 255), rgb(31, 35, 41), rgb(143, 149, 158), rgb(218, 66, 79)};
    return id == "dark" ? dark : light;
}

void drawSwatchCard(cairo_t* cr, std::string_view id, bool selected, bool darkAppearance) {
    cairo_save(cr);
    const double x = kMargin, y = kMargin;

    // A soft shadow below the card: a few widening layers stand in for a blur.
    const double blur = selected ? 5 : 1.5, dy = selected ? 1.5 : 0.5, alpha = selected ? 0.10 : 0.03;
    constexpr int layers = 4;
    // The widest layer comes first. For a selected card the layers grow by 2.5, 1.875, 1.25 and
    // 0.625 on each side, each at alpha 0.025; they overlap towards the card, so the shadow fades
    // outwards.
    for (int i = layers; i >= 1; --i) {
        const double grow = blur * i / layers / 2;
        roundedRect(cr, x - grow, y + dy - grow, kCardW + 2 * grow, kCardH + 2 * grow, kCardRadius + grow);
        cairo_set_source_rgba(cr, 0, 0, 0, alpha / layers);
        cairo_fill(cr);
    }

    // The miniature page, clipped to the card.
    cairo_save(cr);
    roundedRect(cr, x, y, kCardW, kCardH, kCardRadius);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    drawPage(cr, swatchPalette(id == "system" ? "light" : id));
    if (id == "system") {
        // The dark half lies right of a line from 62 % of the top edge to
        // 38 % of the bottom edge.
        cairo_move_to(cr, 0.62 * kCardW, 0);
        cairo_line_to(cr, kCardW, 0);
        cairo_line_to(cr, kCardW, kCardH);
        cairo_line_to(cr, 0.38 * kCardW, kCardH);
        cairo_close_path(cr);
        // This clip is intersected with the card's, so the dark half keeps its rounded corners and
        // leaves the light half untouched.
        cairo_clip(cr);
        drawPage(cr, swatchPalette("dark"));
    }
    // Drops both clips and the shift, so the border and ring are placed from the swatch's origin
    // again.
    cairo_restore(cr);

    const Rgba label = darkAppearance ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
    strokeInside(cr, x, y, kCardW, kCardH, kCardRadius, 0.75, label, selected ? 0.16 : 0.14);
    // The ring's radius is the card's plus the margin, 8.5 + 2.5 = 11, so the corners run
    // parallel; a line of 1.35 leaves a gap of 1.15 to the card.
    if (selected)
        strokeInside(cr, 0, 0, kSwatchWidth, kSwatchHeight, 11, 1.35, inkSoftColor(darkAppearance), 1);
    cairo_restore(cr);
}
