// Whether the long image of a document can still be read. The picture is at
// most 30,000 pixels tall, so a long document is drawn smaller and smaller;
// past a point its text is a grey strip. Before such a picture is drawn,
// the writer is told how small it would be and offered a PDF instead.
//
// Readable means the body text is at least 10 pixels high: the exported
// page sets it at 17 CSS pixels (page/src/export/html.js), so a picture
// drawn at less than 10/17 of a pixel per CSS pixel (a document taller than
// about 51,000 CSS pixels, some 20,000 words) is not.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ImageLegibility {

// The body text of the exported page, in CSS pixels.
inline constexpr double kBodyText = 17;
// The smallest body text, in pixels, that still reads.
inline constexpr double kLegibleText = 10;

// The body text's height in the picture, drawn at `scale` pixels per CSS
// pixel, and whether that reads.
double textPixels(double scale);
bool legible(double scale);

// What the picture would be.
struct Picture {
    int width = 0, height = 0;  // pixels
    double scale = 1;           // pixels per CSS pixel
};

enum class Choice {
    Cancel,  // no picture
    Image,   // the picture anyway
    Pdf,     // a PDF instead: its options sheet comes up
};

// Asks the writer, on parent when it is given, whether to draw a picture
// that would not read; answer hears the choice once, on the main thread
// (Cancel when the question is closed). Answers the question's window, for
// the caller to close should the export end meanwhile.
GtkWindow* ask(GtkWindow* parent, const Picture& picture, std::function<void(Choice)> answer);

}  // namespace ImageLegibility
