// The finished PDF: the pages the web engine printed, a part of the
// document at a time, joined into one file with the title in the header and
// page numbers in the footer, the links of the text, an outline of the
// headings and the document's Title and Creator. The printed pages are kept
// as the engine made them (qpdf copies them; header and footer are laid
// over them). Works on files only, with no window, on any thread.
#pragma once

#include "export/export_options.h"
#include "export/pdf_outline.h"

#include <poppler.h>

#include <cstdint>
#include <functional>
#include <map>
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
// break. With inks, the colour each character is drawn in is read too. The
// document must outlive the index.
class PopplerIndex : public PdfOutline::TextIndex {
public:
    explicit PopplerIndex(PopplerDocument* doc, bool inks = false);
    ~PopplerIndex() override;
    int pageCount() const override;
    double pageHeight(int page) const override;
    std::vector<PdfOutline::Match> find(int page, const std::string& text) const override;

    // Reads every page now; `read` hears after each page how many are read
    // and stops the reading by answering false. False when stopped.
    bool readAll(const std::function<bool(int read, int pages)>& read);

    // A run of characters drawn in one colour on one line: its box in
    // points from the page's top left, and the colour as 0xRRGGBB.
    struct InkRun {
        std::uint32_t ink = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };
    // The page's runs in reading order (needs inks).
    std::vector<InkRun> inkRuns(int page) const;

private:
    struct Page;
    const Page& page(int i) const;

    PopplerDocument* doc_;
    bool inks_;
    mutable std::vector<std::unique_ptr<Page>> pages_;
};

// How far the finishing has come (0 to 1); answering false stops it.
using Progress = std::function<bool(double done)>;

// What the header and footer are drawn in: the interface font's family.
std::string stampFontFamily();

// A link of the print layout: the colour its words are drawn in (0xRRGGBB)
// and where it leads, an address or "#" and the id of an element.
struct Link {
    std::uint32_t ink = 0;
    std::string href;
};
// An element links lead to, by the colour of the first words drawn in it.
struct Target {
    std::uint32_t ink = 0;
    std::string id;
};
// One printed part of the document: its PDF file and what the print page
// said of it.
struct Part {
    std::string file;
    std::vector<PdfOutline::Heading> headings;
    std::vector<Link> links;
    std::vector<Target> targets;
};

// The document being finished, fed its parts in order as they are printed
// (each is read when it is added: its pages, where its headings, links and
// link targets stand), then joined. One thread at a time.
class Book {
public:
    Book(std::string title, ExportOptions options, std::string fontFamily);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Reads the part; false when its file does not open, has no pages or
    // progress stopped it. The file must stay until finish.
    bool add(const Part& part, const Progress& progress = {});
    int pages() const;
    // The whole file; nothing when a part was not read, cannot be joined or
    // progress stopped it.
    std::optional<std::string> finish(const Progress& progress = {});

private:
    bool readPart(const Part& part, const Progress& progress);
    struct Read;
    std::unique_ptr<Read> read_;
};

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
