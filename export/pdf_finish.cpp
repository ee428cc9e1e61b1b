/*
 * Turns the PDF parts printed by the web engine into one finished file held in memory. Each part
 * is read first through poppler, which gives its page sizes and a searchable copy of its text,
 * from which headings, links and link targets get their places. Only after all parts are in does
 * qpdf copy the pages into a new document, lay cairo-drawn stamps over them and add links, outline
 * and Info. Places are kept as page indexes of the whole document, so parts must be added in
 * reading order, and a part that fails rules out the joining for good.
 */
#include "export/pdf_finish.h"

#include "export/destination.h"
#include "platform/cairo_ptr.h"
#include "platform/diag.h"
#include "platform/gobject_ptr.h"

#include <cairo-pdf.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <unordered_map>

namespace PdfFinish {

namespace {

using PageRef = platform::GRef<PopplerPage>;

// Poppler hands out a reference of its own, which adopt takes over without adding another. The
// result may be null when the page cannot be opened, so callers test it.
PageRef pageAt(PopplerDocument* doc, int i) {
    return PageRef::adopt(poppler_document_get_page(doc, i));
}

// The header and footer: 8.5 pt in grey, a little letter-spaced, centred in a
// band 12 pt high with 64 pt on either side, shortened in the middle when
// too long.
constexpr double kStampSize = 8.5;
constexpr double kStampGrey = 0.55;
constexpr double kStampSpacing = 0.2;
constexpr double kStampSide = 64;
constexpr double kStampEdge = 28;  // from the page's edge to the band's outer side
constexpr double kStampBand = 12;

// Draws one centred line whose layout begins at top, counted downwards from the page's top edge.
void drawStamp(cairo_t* cr, const std::string& family, const std::string& text, double width, double top) {
    auto owned = platform::GRef<PangoLayout>::adopt(pango_cairo_create_layout(cr));
    PangoLayout* layout = owned.get();
    // Points are the surface's units.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // The layout was made before the resolution was set, and a layout does not notice changes to
    // its context by itself.
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family.c_str());
    pango_font_description_set_size(font, static_cast<int>(kStampSize * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can go at once; the attribute
    // list below is likewise only released here, as the layout holds a reference.
    pango_font_description_free(font);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(kStampSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // A title holding a line break stays on one line this way, instead of running out of the band.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Pango wants its own units, hence PANGO_SCALE. A page 595 pt wide leaves 595 - 2 * 64 = 467
    // pt for the text, and both the centring and the shortening work against this width.
    pango_layout_set_width(layout, static_cast<int>((width - 2 * kStampSide) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_save(cr);
    cairo_set_source_rgb(cr, kStampGrey, kStampGrey, kStampGrey);
    cairo_move_to(cr, kStampSide, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

}  // namespace

// One page's text as the searches read it: each character case-folded and
// in its compatibility form (one character may give several), each folded
// character knowing the printed one it came from, and where each printed
// character stands.
struct PopplerIndex::Page {
    // The searches compare against this text, and a hit in it means nothing until origin has led
    // back to a printed character.
    std::u32string folded;
    // As long as folded. For a printed "fi" ligature at index 5 both "f" and "i" are in folded,
    // and both their entries here say 5.
    std::vector<std::size_t> origin;
    std::vector<PopplerRectangle> boxes;  // per printed character, from the page's top
    std::vector<bool> blank;              // per printed character
    std::vector<std::uint32_t> inks;      // per printed character, with inks
    // Stays 0 when the page could not be opened.
    double height = 0;
};

namespace {

// The folded form of one character, appended to out.
void fold(gunichar c, std::u32string& out) {
    // Plain ASCII needs no normalising, which spares two allocations for each such character.
    if (c < 0x80) {
        out += static_cast<char32_t>(g_ascii_tolower(static_cast<char>(c)));
        return;
    }
    // The bytes are not terminated, so n has to go along wherever this buffer is read.
    char utf8[8];
    const int n = g_unichar_to_utf8(c, utf8);
    // Decomposes as well: a precomposed "é" becomes "e" and a combining accent, so it matches text
    // that was written with the two apart. Should normalising fail, the character itself is
    // case-folded instead.
    platform::GCharPtr normal(g_utf8_normalize(utf8, n, G_NORMALIZE_ALL));
    platform::GCharPtr folded(g_utf8_casefold(normal ? normal.get() : utf8, normal ? -1 : n));
    for (const char* q = folded.get(); q && *q; q = g_utf8_next_char(q))
        out += static_cast<char32_t>(g_utf8_get_char(q));
}

// Search words must go through the same character-by-character folding as the page text, or the
// two could not be compared. The text has to be valid UTF-8.
std::u32string folded(const std::string& text) {
    std::u32string out;
    for (const char* q = text.c_str(); *q; q = g_utf8_next_char(q))
        fold(g_utf8_get_char(q), out);
    return out;
}

}  // namespace

// The slots start out null and are filled as pages are asked for. A negative page count is taken
// as none.
PopplerIndex::PopplerIndex(PopplerDocument* doc, bool inks)
    : doc_(doc), inks_(inks), pages_(std::max(0, poppler_document_get_n_pages(doc))) {}

// Defined here because Page is complete only in this source, and destroying the unique_ptrs needs
// the complete type.
PopplerIndex::~PopplerIndex() = default;

int PopplerIndex::pageCount() const {
    return static_cast<int>(pages_.size());
}

// Does not check i; the callers do. The returned reference stays good for the life of the index,
// as each Page is on the heap and its slot is not refilled. The cache is filled from const methods
// without a lock, so one index must not be used by two threads at once.
const PopplerIndex::Page& PopplerIndex::page(int i) const {
    if (pages_[i])
        return *pages_[i];
    // A page that cannot be opened still gets an empty entry, so searches find nothing there and
    // it is not tried again.
    auto made = std::make_unique<Page>();
    if (PageRef p = pageAt(doc_, i)) {
        double w = 0;
        poppler_page_get_size(p.get(), &w, &made->height);
        platform::GCharPtr text(poppler_page_get_text(p.get()));
        PopplerRectangle* boxes = nullptr;
        guint count = 0;
        if (text && poppler_page_get_text_layout(p.get(), &boxes, &count)) {
            // One box per character of the text, in its order.
            made->boxes.assign(boxes, boxes + count);
            g_free(boxes);
        }
        std::size_t index = 0;
        // Stops at the end of the text or of the boxes, whichever comes first, so no folded
        // character points to a box that is not there.
        for (const char* q = text ? text.get() : ""; *q && index < made->boxes.size(); q = g_utf8_next_char(q), ++index) {
            const gunichar c = g_utf8_get_char(q);
            made->blank.push_back(g_unichar_isspace(c));
            fold(c, made->folded);
            // Only the entries new since the last character are filled with index. With 5 entries
            // so far and a ligature folding to two characters, the size grows to 7 and entries 5
            // and 6 get the ligature's index.
            made->origin.resize(made->folded.size(), index);
        }
        if (inks_ && text) {
            // Characters outside every attribute range keep 0, which reads as black.
            made->inks.assign(made->boxes.size(), 0);
            // Ranges of characters with their attributes, by character index.
            GList* ranges = poppler_page_get_text_attributes(p.get());
            for (GList* r = ranges; r; r = r->next) {
                const auto* a = static_cast<const PopplerTextAttributes*>(r->data);
                // Poppler's channels run to 65535, and 65535 / 257 = 255, so each lands exactly in
                // one byte: 32896 gives 128. Rounding absorbs small deviations, which matters
                // because colours are later compared for equality.
                auto byte = [](guint16 v) { return static_cast<std::uint32_t>(std::lround(v / 257.0)); };
                const std::uint32_t ink = byte(a->color.red) << 16 | byte(a->color.green) << 8 | byte(a->color.blue);
                // end_index belongs to the range, hence the <=. Both ends are held within the
                // array.
                for (int c = std::max(0, a->start_index); c <= a->end_index && c < static_cast<int>(made->inks.size()); ++c)
                    made->inks[c] = ink;
            }
            poppler_page_free_text_attributes(ranges);
        }
    }
    pages_[i] = std::move(made);
    return *pages_[i];
}

// Without a callback it reads through to the end. A false answer after the last page also counts
// as stopped, though the pages read so far stay cached.
bool PopplerIndex::readAll(const std::function<bool(int, int)>& read) {
    for (int i = 0; i < pageCount(); ++i) {
        page(i);
        if (read && !read(i + 1, pageCount()))
            return false;
    }
    return true;
}

// Without inks the per-character colours are empty, and so is the result.
std::vector<PopplerIndex::InkRun> PopplerIndex::inkRuns(int i) const {
    std::vector<InkRun> runs;
    if (i < 0 || i >= pageCount())
        return runs;
    const Page& p = page(i);
    for (std::size_t c = 0; c < p.inks.size(); ++c) {
        // Spaces neither start nor end a run, so a link of several words on one line gives one
        // box.
        if (p.blank[c])
            continue;
        const PopplerRectangle& r = p.boxes[c];
        const double top = std::min(r.y1, r.y2), bottom = std::max(r.y1, r.y2);
        const double left = std::min(r.x1, r.x2), right = std::max(r.x1, r.x2);
        // The same run goes on while the colour stays and the character
        // stands on the same line, to the right of the one before.
        if (!runs.empty()) {
            InkRun& last = runs.back();
            const double middle = (top + bottom) / 2;
            // The middle decides the line: with a run from 100 to 112, a character from 101 to 111
            // (middle 106) joins it, one from 114 to 126 (middle 120) starts a new run. The left
            // edge is held against the run's start, with 1 pt to spare, not against its end, so
            // wide gaps between words do not split it.
            if (last.ink == p.inks[c] && middle > last.y1 && middle < last.y2 && left >= last.x1 - 1) {
                last.x2 = std::max(last.x2, right);
                last.y1 = std::min(last.y1, top);
                last.y2 = std::max(last.y2, bottom);
                continue;
            }
        }
        runs.push_back({p.inks[c], left, top, right, bottom});
    }
    return runs;
}

double PopplerIndex::pageHeight(int i) const {
    if (i < 0 || i >= pageCount())
        return 0;
    return page(i).height;
}

// Searches the folded copy, then joins the boxes of the printed characters behind each hit into
// one match.
std::vector<PdfOutline::Match> PopplerIndex::find(int i, const std::string& text) const {
    std::vector<PdfOutline::Match> out;
    if (i < 0 || i >= pageCount())
        return out;
    const Page& p = page(i);
    const std::u32string needle = folded(text);
    if (needle.empty())
        return out;
    // How large a match is printed: its width per letter. The text
    // attributes' font size cannot serve, as the web engine prints some
    // fonts (OpenType with CFF outlines) as Type 3 fonts, whose size poppler
    // only guesses; the glyphs' advances are exact in every font.
    const double letters = std::max<glong>(1, g_utf8_strlen(text.c_str(), -1));
    for (std::size_t at = p.folded.find(needle); at != std::u32string::npos; at = p.folded.find(needle, at + 1)) {
        // A hit that begins or ends inside a ligature takes the whole ligature, as its letters
        // share one box.
        const std::size_t first = p.origin[at], last = p.origin[at + needle.size() - 1];
        double x1 = 0, x2 = 0, top = 0, bottom = 0;
        bool any = false;
        for (std::size_t c = first; c <= last; ++c) {
            // Boxes of spaces are left out of the match's extent.
            if (p.blank[c])
                continue;
            const PopplerRectangle& r = p.boxes[c];
            if (!any) {
                x1 = r.x1, x2 = r.x2, top = r.y1, bottom = r.y2;
                any = true;
            }
            x1 = std::min({x1, r.x1, r.x2});
            x2 = std::max({x2, r.x1, r.x2});
            top = std::min({top, r.y1, r.y2});
            bottom = std::max({bottom, r.y1, r.y2});
        }
        // Only blanks were hit, so there is no place to report.
        if (!any)
            continue;
        // The boxes count from the page's top; matches from its bottom.
        PdfOutline::Match m;
        // On a page 842 pt high, a box from 100 to 112 becomes top 742 and bottom 730, so top is
        // the larger number here.
        m.top = p.height - top;
        m.bottom = p.height - bottom;
        // For example, ten letters printed 120 pt wide give 12. This is a measure for comparing
        // matches, not the font's size in points.
        m.size = (x2 - x1) / letters;
        out.push_back(m);
        // Matches do not overlap.
        at += needle.size() - 1;
    }
    return out;
}

// Reads GTK's settings, so it belongs on the main thread; the family then travels as a plain
// string to wherever the finishing runs. Without settings, or with no family in the font name, it
// stays "Sans".
std::string stampFontFamily() {
    std::string family = "Sans";
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gchar* raw = nullptr;
        g_object_get(settings, "gtk-font-name", &raw, nullptr);
        platform::GCharPtr name(raw);
        if (name) {
            PangoFontDescription* desc = pango_font_description_from_string(name.get());
            if (const char* f = pango_font_description_get_family(desc); f && *f)
                family = f;
            // The family string belongs to the description, so it has to be copied before this.
            pango_font_description_free(desc);
        }
    }
    return family;
}

// ---- The book -------------------------------------------------------------

namespace {

// The destination lies this far above the words it leads to.
constexpr double kLift = 14;

// Already turned to PDF coordinates, where y grows upwards, so y1 is the lower edge.
struct PlacedLink {
    int page;  // of the whole
    double x1, y1, x2, y2;  // from the page's bottom left
    std::string href;
};

struct Place {
    int page;
    double y;  // from the page's bottom
};

// The pages of the header and footer, one per page of the document, drawn
// with cairo; nothing when drawing fails.
std::optional<std::string> stampPages(const std::vector<std::pair<double, double>>& sizes, const std::string& title,
                                      const ExportOptions& options, const std::string& family) {
    // Cairo writes into this string through a pointer for as long as the surface is open. sizes
    // must hold at least one page, since the first one sizes the surface.
    std::string bytes;
    platform::CairoSurfacePtr surface(
        cairo_pdf_surface_create_for_stream(platform::appendToString, &bytes, sizes[0].first, sizes[0].second));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        // Pages may differ in size, and the size has to be set before anything is drawn on the
        // page.
        cairo_pdf_surface_set_size(surface.get(), w, h);
        platform::CairoPtr cr(cairo_create(surface.get()));
        if (options.header && i > 0)
            drawStamp(cr.get(), family, title, w, kStampEdge);
        // On a page 842 pt high the band begins at 842 - 28 - 12 = 802.
        if (options.footer)
            drawStamp(cr.get(), family, std::to_string(i + 1), w, h - kStampEdge - kStampBand);
        // A page with nothing on it is still put out, such as the first when only the header is
        // wanted, so stamp pages and document pages stay paired by index.
        cairo_show_page(cr.get());
    }
    // Finishing writes the rest of the file, so the status tells about the whole only after it.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    surface.reset();
    return bytes;
}

// The form is left, top, zoom: the view goes to the left edge with y at its top, and the null
// leaves the reader's zoom as it is.
QPDFObjectHandle destination(const QPDFObjectHandle& page, double y) {
    auto d = QPDFObjectHandle::newArray();
    d.appendItem(page);
    d.appendItem(QPDFObjectHandle::newName("/XYZ"));
    d.appendItem(QPDFObjectHandle::newInteger(0));
    d.appendItem(QPDFObjectHandle::newReal(y, 2));
    d.appendItem(QPDFObjectHandle::newNull());
    return d;
}

// Lays the stamp page over the page, after what the page draws (in a
// state of its own, whatever the page's drawing leaves behind).
void layOver(QPDF& out, QPDFPageObjectHelper page, const QPDFObjectHandle& stamp) {
    // The true asks for a copy of the page's own when the resources are shared, so the stamp's
    // name does not turn up in other pages' dictionaries.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle forms = resources.getKey("/XObject");
    if (!forms.isDictionary()) {
        forms = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", forms);
    }
    int suffix = 0;
    // The name must be new among the page's resources, or it would replace something the page
    // draws.
    const std::string name = resources.getUniqueResourceName("/Stamp", suffix);
    forms.replaceKey(name, stamp);
    // The page's content ends up between this q and the Q below, which undoes its scaling and
    // clipping before the stamp is drawn. The newline before that Q keeps it apart from the page's
    // last token.
    page.addPageContents(QPDFObjectHandle::newStream(&out, "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&out, "\nQ q " + name + " Do Q\n"), false);
}

// Works in two passes: the first makes every item, the second links them, since an item points to
// siblings and children that come after it.
void addOutline(QPDF& out, const std::vector<PdfOutline::Entry>& entries, const std::vector<QPDFPageObjectHelper>& pages) {
    if (entries.empty() || pages.empty())
        return;
    QPDFObjectHandle root = out.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    std::vector<QPDFObjectHandle> items;
    std::vector<std::vector<int>> children(entries.size() + 1);  // the root's are last
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PdfOutline::Entry& e = entries[i];
        auto item = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.label));
        // Keeps the index valid whatever the entry says; the empty list was ruled out above.
        const int page = std::clamp(e.page, 0, static_cast<int>(pages.size()) - 1);
        item.replaceKey("/Dest", destination(pages[page].getObjectHandle(), e.y));
        items.push_back(item);
        children[e.parent < 0 ? entries.size() : static_cast<std::size_t>(e.parent)].push_back(static_cast<int>(i));
    }
    for (std::size_t p = 0; p <= entries.size(); ++p) {
        const auto& kids = children[p];
        if (kids.empty())
            continue;
        QPDFObjectHandle parent = p == entries.size() ? root : items[p];
        parent.replaceKey("/First", items[kids.front()]);
        parent.replaceKey("/Last", items[kids.back()]);
        // An entry's children are folded away; the top level shows.
        const auto count = static_cast<long long>(kids.size());
        // In PDF a negative count marks a closed entry. Three top-level entries give the root 3,
        // and an entry with two children gets -2.
        parent.replaceKey("/Count", QPDFObjectHandle::newInteger(p == entries.size() ? count : -count));
        for (std::size_t k = 0; k < kids.size(); ++k) {
            QPDFObjectHandle item = items[kids[k]];
            item.replaceKey("/Parent", parent);
            if (k > 0)
                item.replaceKey("/Prev", items[kids[k - 1]]);
            if (k + 1 < kids.size())
                item.replaceKey("/Next", items[kids[k + 1]]);
        }
    }
    out.getRoot().replaceKey("/Outlines", root);
}

}  // namespace

// Filled part by part while reading and used up by the joining. Order matters: files and sizes
// follow the order of the parts, and the page numbers in outline, links and targets are indexes
// into sizes.
struct Book::Read {
    std::string title;
    ExportOptions options;
    std::string family;
    std::vector<std::string> files;
    std::vector<std::pair<double, double>> sizes;  // per page of the whole
    PdfOutline::Planner outline;
    std::vector<PlacedLink> links;
    // Where each element links lead to stands; "#id" links wait for the end,
    // as their element may come in a later part.
    std::unordered_map<std::string, Place> targets;
    // A part could not be read: the book can no longer be whole.
    bool broken = false;
};

Book::Book(std::string title, ExportOptions options, std::string family) : read_(std::make_unique<Read>()) {
    read_->title = std::move(title);
    read_->options = std::move(options);
    read_->family = std::move(family);
}

Book::~Book() = default;

int Book::pages() const {
    return static_cast<int>(read_->sizes.size());
}

bool Book::add(const Part& part, const Progress& progress) {
    // A part not read leaves the book without its pages for good.
    const bool read = readPart(part, progress);
    read_->broken = read_->broken || !read;
    return read;
}

bool Book::readPart(const Part& part, const Progress& progress) {
    platform::GErrorPtr error;
    platform::GCharPtr uri(g_filename_to_uri(part.file.c_str(), nullptr, nullptr));
    if (!uri)
        return false;
    auto doc = platform::GRef<PopplerDocument>::adopt(poppler_document_new_from_file(uri.get(), nullptr, error.out()));
    if (!doc)
        return false;
    const int pages = poppler_document_get_n_pages(doc.get());
    if (pages <= 0)
        return false;
    // Taken before this part's sizes are added, so it is the index of the part's first page in the
    // whole: after parts of 3 and 4 pages it is 7.
    const int first = this->pages();
    for (int i = 0; i < pages; ++i) {
        double w = 0, h = 0;
        if (PageRef p = pageAt(doc.get(), i))
            poppler_page_get_size(p.get(), &w, &h);
        // A page that does not open still gets an entry, of size 0 by 0, as a missing one would
        // shift the numbers of those after it.
        read_->sizes.emplace_back(w, h);
    }
    const bool marked = !part.links.empty() || !part.targets.empty();
    // With nothing to look up, the text need not be read, only the pages counted.
    if (part.headings.empty() && !marked) {
        read_->files.push_back(part.file);
        return !progress || progress(1);
    }
    PopplerIndex index(doc.get(), marked);
    if (!index.readAll([&](int done, int all) { return !progress || progress(0.9 * done / all); }))
        return false;
    read_->outline.add(part.headings, index, first);
    if (marked) {
        // Keyed by colour, as that is how a run is recognised. The pointers lead into part, which
        // outlives this block, and of two entries with the same colour the first is kept.
        std::unordered_map<std::uint32_t, const std::string*> links;
        std::unordered_map<std::uint32_t, const std::string*> targets;
        for (const Link& l : part.links)
            links.emplace(l.ink, &l.href);
        for (const Target& t : part.targets)
            targets.emplace(t.ink, &t.id);
        for (int i = 0; i < pages; ++i) {
            const double h = read_->sizes[first + i].second;
            for (const PopplerIndex::InkRun& run : index.inkRuns(i)) {
                // A link broken over two lines comes as two runs and becomes two rectangles with
                // the same href. The flip swaps the edges: the run's lower edge y2 gives the
                // rectangle's y1.
                if (auto l = links.find(run.ink); l != links.end())
                    read_->links.push_back({first + i, run.x1, h - run.y2, run.x2, h - run.y1, *l->second});
                // A target is where its first words are.
                if (auto t = targets.find(run.ink); t != targets.end()) {
                    // With a height of 842, a run starting at 100 gives 742 + 14 = 756, and one
                    // starting at 5 would give 851 and is held at 842. If an id comes up again in
                    // a later part, the first place stays.
                    read_->targets.try_emplace(*t->second, Place{first + i, std::min(h, h - run.y1 + kLift)});
                    // Later runs in this colour must not count as the target's place.
                    targets.erase(t);
                }
            }
        }
    }
    read_->files.push_back(part.file);
    return !progress || progress(1);
}

std::optional<std::string> Book::finish(const Progress& progress) {
    Read& r = *read_;
    if (r.sizes.empty() || r.broken)
        return std::nullopt;
    auto told = [&](double done) { return !progress || progress(done); };
    // qpdf reports damaged files and failed operations by throwing; the handler below turns that
    // into an empty result.
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        // The parts stay open until the file is written: their pages are
        // copied from them as it is written.
        std::vector<std::unique_ptr<QPDF>> parts;
        for (const std::string& file : r.files) {
            auto part = std::make_unique<QPDF>();
            part->processFile(file.c_str());
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*part).getAllPages())
                outPages.addPage(page, false);
            parts.push_back(std::move(part));
            if (!told(0.3 * parts.size() / r.files.size()))
                return std::nullopt;
        }
        std::vector<QPDFPageObjectHelper> pages = outPages.getAllPages();
        // The sizes were counted by poppler and these pages by qpdf. Links, targets and outline
        // index the one by the other, so the counts have to agree.
        if (pages.size() != r.sizes.size())
            return std::nullopt;

        // The stamps are read from memory as they are copied: the bytes stay.
        std::optional<std::string> drawn;
        QPDF stamps;
        if (r.options.header || r.options.footer) {
            drawn = stampPages(r.sizes, r.title, r.options, r.family);
            if (!drawn)
                return std::nullopt;
            stamps.processMemoryFile("stamps", drawn->data(), drawn->size());
            std::vector<QPDFPageObjectHelper> stampPages = QPDFPageDocumentHelper(stamps).getAllPages();
            if (stampPages.size() != pages.size())
                return std::nullopt;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                // The stamp belongs to another document and must be copied into out before a page
                // of out can refer to it.
                layOver(out, pages[i], out.copyForeignObject(stampPages[i].getFormXObjectForPage()));
                // Asks on every 64th page only. This stretch runs from 0.3 to 0.6 of the progress.
                if (i % 64 == 0 && !told(0.3 + 0.3 * i / pages.size()))
                    return std::nullopt;
            }
        }

        for (const PlacedLink& l : r.links) {
            auto link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>");
            link.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle({l.x1, l.y1, l.x2, l.y2}));
            if (l.href.starts_with("#")) {
                // Strips the "#", so "#intro" looks up "intro". All parts are in by now, so links
                // forward into later parts are found too.
                auto t = r.targets.find(l.href.substr(1));
                // A link to nothing in the document leads nowhere.
                if (t == r.targets.end())
                    continue;
                link.replaceKey("/Dest", destination(pages[t->second.page].getObjectHandle(), t->second.y));
            } else {
                auto action = QPDFObjectHandle::parse("<< /S /URI >>");
                action.replaceKey("/URI", QPDFObjectHandle::newString(l.href));
                link.replaceKey("/A", action);
            }
            QPDFObjectHandle page = pages[l.page].getObjectHandle();
            QPDFObjectHandle annots = page.getKey("/Annots");
            // Annotations the page already has are kept, and the link is added after them.
            if (!annots.isArray()) {
                annots = QPDFObjectHandle::newArray();
                page.replaceKey("/Annots", annots);
            }
            annots.appendItem(out.makeIndirectObject(link));
        }
        addOutline(out, r.outline.entries(), pages);

        auto info = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(r.title));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("noravi"));
        out.getTrailer().replaceKey("/Info", info);
        if (!told(0.7))
            return std::nullopt;

        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        if (!told(1))
            return std::nullopt;
        // Copies the bytes out, as the buffer ends with this scope.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        platform::diag::line(std::string("PDF export: joining the parts failed: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> make(const std::string& printed, const std::string& title, const ExportOptions& options,
                                const std::vector<PdfOutline::Heading>& headings, const std::string& family,
                                const Progress& progress) {
    Book book(title, options, family);
    Part part;
    part.file = printed;
    part.headings = headings;
    // Maps a step's own 0 to 1 onto its stretch of the whole: halfway through finish gives 0.5 +
    // 0.5 * 0.5 = 0.75. base and share are captured by value because they are gone once the outer
    // lambda returns.
    auto told = [&](double base, double share) {
        return [&, base, share](double done) { return !progress || progress(base + share * done); };
    };
    if (!book.add(part, told(0, 0.5)))
        return std::nullopt;
    return book.finish(told(0.5, 0.5));
}

bool write(const std::string& printed, const std::string& dest, const std::string& title,
           const ExportOptions& options, const std::vector<PdfOutline::Heading>& headings,
           const std::string& family) {
    std::optional<std::string> bytes = make(printed, title, options, headings, family);
    // When nothing was made, replace is not called and dest stays as it was.
    return bytes && Destination::replace(dest, *bytes) == ExportEnd::Written;
}

}  // namespace PdfFinish
