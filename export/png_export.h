// The long image: the page's HTML export laid out 860 CSS pixels wide in a
// private web view, drawn at twice its size (less for very tall documents,
// so the picture stays within 30,000 pixels) on the document's background,
// and written as one PNG file that records its resolution.
//
// The engine draws the view's visible part only, a slice at a time: the
// view is scrolled down the document and each slice laid into the picture
// in its place, so no single capture has to hold the whole document. Slices
// are drawn at the smallest zoom that gives at least the picture's pixels on
// this display (2 on an ordinary one, 1 on one drawn at twice the size or
// for a document too tall for more) and brought to the picture's scale as
// they are laid in; the picture is as tall as the document's content at
// that zoom, measured once the view has its final width, never the view's
// own height. A picture too small to read is drawn only once the writer has
// said so.
#pragma once

#include "export/export_end.h"
#include "export/export_jobs.h"
#include "export/image_legibility.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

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

// PNG bytes with a pHYs chunk saying `perInch` pixels per inch (both ways),
// placed after the header; nothing when the bytes are not a PNG.
std::optional<std::string> withResolution(std::string png, double perInch);

// The picture being made, on any one thread at a time: width x height
// pixels on the background, into which captures are laid.
class Picture {
public:
    Picture(int width, int height, const Rgb& background);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    // Whether the picture could be made at that size.
    bool ok() const;
    // Lays a capture of the document whose top edge lies `top` CSS pixels
    // down the document into its place, its width brought to the picture's
    // (and its height with it); where it is transparent the background
    // shows. False when the capture could not be read.
    bool add(GdkTexture* capture, double top);
    // The picture as PNG, recording its scale as its resolution (72 pixels
    // per inch for each pixel per CSS pixel); nothing when it cannot be
    // encoded.
    std::optional<std::string> png() const;

private:
    bool lay(GdkTexture* capture, double top);
    struct Surface;
    std::unique_ptr<Surface> surface_;
    int width_, height_;
};

// Asked, once the document is laid out and before anything is drawn, when
// its picture would be too small to read (ImageLegibility): `go` hears
// whether to draw it all the same. Answers the question's window, which
// goes when the export ends first.
using Unreadable =
    std::function<GtkWindow*(const ImageLegibility::Picture& picture, std::function<void(bool draw)> go)>;

// Renders html (the page's self-contained export) in a view inside win's
// window and writes the PNG to dest, replacing it only once the whole file is
// made. done gets the end exactly once, on the main thread (Cancelled when
// the writer chose not to draw an unreadable picture); no html is a failure
// at once. Without `unreadable` every picture is drawn.
void run(std::optional<std::string> html, const std::weak_ptr<DocWin>& win, const std::string& dest,
         std::shared_ptr<ExportJobs::Job> job, std::function<void(ExportEnd)> done, Unreadable unreadable = {});

// Image jobs still running.
std::size_t running();

}  // namespace PngExport
