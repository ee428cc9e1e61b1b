// The PDF's outline, planned from the headings the page printed: each
// heading is looked up in the printed text, below the one before it, and the
// outline entry points just above where it was found. The plan is worked out
// over a small text-index interface, so it runs without a PDF.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace PdfOutline {

// One heading the page printed: its text as printed, its depth (1 for a
// top-level heading) and the label the outline shows.
struct Heading {
    std::string text;
    int level = 1;
    std::string title;
};

// What the page answers when it enters its print layout.
struct PrintAnswer {
    std::optional<std::string> title;  // absent: the caller names the document
    std::vector<Heading> headings;
};

// The page's answer read leniently: a title that is not a string is absent,
// a heading list that is not an array of objects is empty, and each heading's
// text is trimmed of spaces and tabs, its level 1 unless an integer, its
// label its text unless a string. Nothing when the answer is no object.
std::optional<PrintAnswer> readPrintAnswer(const nlohmann::json& answer);

// An occurrence of a text on a page, in PDF points with the origin at the
// page's bottom left (top > bottom), and how large it is printed: a size
// that compares occurrences of one text (0 when unknown).
struct Match {
    double top = 0;
    double bottom = 0;
    double size = 0;
};

// The printed text as the planner reads it.
class TextIndex {
public:
    virtual ~TextIndex() = default;
    virtual int pageCount() const = 0;
    virtual double pageHeight(int page) const = 0;
    // Case-insensitive occurrences of text on page, in reading order.
    virtual std::vector<Match> find(int page, const std::string& text) const = 0;
};

// One outline entry: its label, where it leads (page index, and the height
// from the page's bottom edge) and its parent entry (an index into the plan,
// or -1 for a top-level entry). Parents come before their children.
struct Entry {
    std::string label;
    int page = 0;
    double y = 0;
    int parent = -1;
};

// Characters of the shorter second search: a heading that wraps when printed
// is still found by its beginning.
inline constexpr std::size_t kShortSearch = 18;

// The outline of the headings over the printed text; empty when there are no
// headings or no pages.
std::vector<Entry> plan(const std::vector<Heading>& headings, const TextIndex& index);

// The same over a document printed in parts, one part after the other: the
// headings of a part are looked up in that part's pages only, and nest under
// the headings of the parts before. Pages count from the first part's first.
class Planner {
public:
    // The part's headings over its printed text, whose first page is page
    // `firstPage` of the whole; a part without pages adds nothing.
    void add(const std::vector<Heading>& headings, const TextIndex& index, int firstPage);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    // The open ancestors: (level, entry index); the root is level 0, index -1.
    std::vector<std::pair<int, int>> stack_ = {{0, -1}};
};

}  // namespace PdfOutline
