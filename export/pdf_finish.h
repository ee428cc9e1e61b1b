// The finished PDF: the pages the web engine printed, redrawn with the title
// in the header and page numbers in the footer, an outline of the headings
// and the document's Title and Creator. Works on files only; no window.
#pragma once

#include "export/export_options.h"
#include "export/pdf_outline.h"

#include <poppler.h>

#include <string>
#include <vector>

namespace PdfFinish {

// The printed text of a PDF document for the outline planner (poppler's text
// search and text attributes). The document must outlive the index.
class PopplerIndex : public PdfOutline::TextIndex {
public:
    explicit PopplerIndex(PopplerDocument* doc) : doc_(doc) {}
    int pageCount() const override;
    double pageHeight(int page) const override;
    std::vector<PdfOutline::Match> find(int page, const std::string& text) const override;

private:
    PopplerDocument* doc_;
};

// What the header and footer are drawn in: the interface font's family.
std::string stampFontFamily();

// Writes the finished form of the printed PDF at `printed` to dest, replacing
// dest only once the whole file is made. The title goes into the header of
// every page but the first (options.header), page numbers into every footer
// (options.footer), both in fontFamily. False when the printed file does not
// open or has no pages, when drawing fails, or when dest cannot be written.
bool write(const std::string& printed, const std::string& dest, const std::string& title,
           const ExportOptions& options, const std::vector<PdfOutline::Heading>& headings,
           const std::string& fontFamily);

}  // namespace PdfFinish
