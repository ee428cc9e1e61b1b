// The finished PDF: the pages the web engine printed, redrawn with the title
// in the header and page numbers in the footer, an outline of the headings
// and the document's Title and Creator. Works on files only, with no window,
// on any thread (a long document is finished on a worker).
#pragma once

#include "export/export_options.h"
#include "export/pdf_outline.h"

#include <poppler.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PdfFinish {

// The printed text of a PDF document for the outline planner. Each page's
// text and the place of each of its characters are read once, the first
// time the page is searched (or all at once with readAll), and every search
// runs over that copy: case-insensitive, compatibility forms (ligatures,
// full-width letters) matching their plain letters, never across a line
// break. The document must outlive the index.
class PopplerIndex : public PdfOutline::TextIndex {
public:
    explicit PopplerIndex(PopplerDocument* doc);
    ~PopplerIndex() override;
    int pageCount() const override;
    double pageHeight(int page) const override;
    std::vector<PdfOutline::Match> find(int page, const std::string& text) const override;

    // Reads every page now; `read` hears after each page how many are read
    // and stops the reading by answering false. False when stopped.
    bool readAll(const std::function<bool(int read, int pages)>& read);

private:
    struct Page;
    const Page& page(int i) const;

    PopplerDocument* doc_;
    mutable std::vector<std::unique_ptr<Page>> pages_;
};

// How far the finishing has come (0 to 1); answering false stops it.
using Progress = std::function<bool(double done)>;

// What the header and footer are drawn in: the interface font's family.
std::string stampFontFamily();

// The finished form of the printed PDF at `printed`: the title goes into the
// header of every page but the first (options.header), page numbers into
// every footer (options.footer), both in fontFamily. Nothing when the
// printed file does not open or has no pages, when drawing fails, or when
// progress stopped it.
std::optional<std::string> make(const std::string& printed, const std::string& title, const ExportOptions& options,
                                const std::vector<PdfOutline::Heading>& headings, const std::string& fontFamily,
                                const Progress& progress = {});

// make, written to dest (Destination::replace), which is replaced only once
// the whole file is made. False when it could not be made or written.
bool write(const std::string& printed, const std::string& dest, const std::string& title,
           const ExportOptions& options, const std::vector<PdfOutline::Heading>& headings,
           const std::string& fontFamily);

}  // namespace PdfFinish
