// Reading a PDF the way its reader sees it (poppler): page sizes, the text in
// a band of a page, the metadata and the outline.
#pragma once

#include "platform/gobject_ptr.h"

#include <poppler.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

class PdfFile {
public:
    explicit PdfFile(const std::string& path);
    bool ok() const { return static_cast<bool>(doc_); }
    PopplerDocument* doc() const { return doc_.get(); }

    int pages() const;
    // Width and height of page i in points.
    std::pair<double, double> size(int i) const;
    // The letters whose boxes lie in a band of page i, given in points from
    // the page's top; trailing spaces dropped.
    std::string textIn(int i, double top, double bottom) const;
    // The header and footer bands: 28 to 40 points from the top or bottom
    // edge, with a little room either side.
    std::string header(int i) const;
    std::string footer(int i) const;
    std::string title() const;
    std::string creator() const;

    struct OutlineItem {
        std::string label;
        int depth;   // 0 for a top-level entry
        int page;    // from 1
        double top;  // from the page's bottom
    };
    // The outline's entries in order, children after their parent.
    std::vector<OutlineItem> outline() const;

    struct Link {
        int page = 0;        // from 1
        std::string words;   // the text under it
        std::string uri;     // an address it opens, or empty
        int toPage = 0;      // the page it leads to (from 1), or 0
        double toTop = 0;    // from that page's bottom
    };
    // Every link annotation, page by page.
    std::vector<Link> links() const;

private:
    platform::GRef<PopplerDocument> doc_;
};

inline std::ostream& operator<<(std::ostream& os, const PdfFile::Link& l) {
    return os << "{page " << l.page << " '" << l.words << "' " << l.uri << " -> " << l.toPage << "}";
}

}  // namespace testsupport
