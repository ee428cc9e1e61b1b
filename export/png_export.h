// The long image: the page's HTML export laid out 860 CSS pixels wide in a
// private web view, captured whole at twice its size (less for very tall
// documents, so the picture stays within 30,000 pixels), laid on the
// document's background and written as one PNG file.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DocWin;

namespace PngExport {

// Layout width of the image in CSS pixels, and the page's padding in it.
inline constexpr int kWidth = 860;
inline constexpr int kPad = 64;
// The tallest picture, in pixels.
inline constexpr double kMaxPixels = 30000;

// Pixels per CSS pixel for a document `height` CSS pixels tall: 2, or less
// so that the picture is at most kMaxPixels tall.
double scaleFor(double height);

// The height to lay out: the measured one, 1000 when there is none, and at
// least 100.
double heightFrom(const std::optional<double>& measured);

struct Rgb {
    double r = 1, g = 1, b = 1;  // 0…1
    bool operator==(const Rgb&) const = default;
};
// The background of a computed CSS colour ("rgb(250, 249, 246)",
// "rgba(0, 0, 0, 0)"): white without three numbers; a colour that is not
// opaque is taken as laid on white, so a transparent page is white.
Rgb backgroundOf(const std::optional<std::string>& css);

// The capture laid on the background (where it is transparent, the
// background shows) and cut to width x height pixels, as PNG bytes; a capture
// of another width (a scaled display) is scaled to the width first. Nothing
// when a surface cannot be made or encoded.
std::optional<std::string> picturePNG(GdkTexture* capture, int width, int height, const Rgb& background);

// Renders html (the page's self-contained export) in a view inside win's
// window and writes the PNG to dest, replacing it only once the whole file is
// made. done gets the outcome exactly once; no html is a failure at once.
void run(std::optional<std::string> html, const std::weak_ptr<DocWin>& win, const std::string& dest,
         std::function<void(bool)> done);

// Image jobs still running.
std::size_t running();

}  // namespace PngExport
