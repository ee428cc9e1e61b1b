// An SVG picture drawn as PNG, for readers that take no SVG: the Word export
// puts the drawing in its file with the SVG beside it. librsvg draws the
// picture from its bytes alone, so nothing it names (another file, an
// address) is ever fetched. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace SvgPicture {

struct Drawn {
    std::string png;
    // The picture's own size in CSS pixels: its width and height, else its
    // view box, else 300 x 150 as on a web page.
    double width = 0, height = 0;
};

// The picture drawn at twice its own size, or smaller so that it is at most
// `maxWidth` pixels wide (and 8192 tall); nothing when librsvg cannot read or
// draw it.
std::optional<Drawn> draw(std::string_view svg, int maxWidth);

}  // namespace SvgPicture
