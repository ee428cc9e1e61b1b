#include "export/pdf_finish.h"

#include "export/destination.h"
#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"

#include <cairo-pdf.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace PdfFinish {

namespace {

using PageRef = platform::GRef<PopplerPage>;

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

void drawStamp(cairo_t* cr, const std::string& family, const std::string& text, double width, double top) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Points are the surface's units.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family.c_str());
    pango_font_description_set_size(font, static_cast<int>(kStampSize * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(kStampSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, static_cast<int>((width - 2 * kStampSide) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_save(cr);
    cairo_set_source_rgb(cr, kStampGrey, kStampGrey, kStampGrey);
    cairo_move_to(cr, kStampSide, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Cairo's link attributes for a place: pages count from 1, heights from the
// page's top, in whole points (cairo reads fractions with the locale's
// decimal mark, so a fraction would break under a German locale).
std::string destinationOf(const PdfOutline::Entry& e, double pageHeight) {
    const long y = std::lround(std::max(0.0, pageHeight - e.y));
    return "page=" + std::to_string(e.page + 1) + " pos=[0 " + std::to_string(y) + "]";
}

}  // namespace

// One page's text as the searches read it: each character case-folded and
// in its compatibility form (one character may give several), each folded
// character knowing the printed one it came from, and where each printed
// character stands.
struct PopplerIndex::Page {
    std::u32string folded;
    std::vector<std::size_t> origin;
    std::vector<PopplerRectangle> boxes;  // per printed character, from the page's top
    std::vector<bool> blank;              // per printed character
    double height = 0;
};

namespace {

// The folded form of one character, appended to out.
void fold(gunichar c, std::u32string& out) {
    if (c < 0x80) {
        out += static_cast<char32_t>(g_ascii_tolower(static_cast<char>(c)));
        return;
    }
    char utf8[8];
    const int n = g_unichar_to_utf8(c, utf8);
    platform::GCharPtr normal(g_utf8_normalize(utf8, n, G_NORMALIZE_ALL));
    platform::GCharPtr folded(g_utf8_casefold(normal ? normal.get() : utf8, normal ? -1 : n));
    for (const char* q = folded.get(); q && *q; q = g_utf8_next_char(q))
        out += static_cast<char32_t>(g_utf8_get_char(q));
}

std::u32string folded(const std::string& text) {
    std::u32string out;
    for (const char* q = text.c_str(); *q; q = g_utf8_next_char(q))
        fold(g_utf8_get_char(q), out);
    return out;
}

}  // namespace

PopplerIndex::PopplerIndex(PopplerDocument* doc) : doc_(doc), pages_(std::max(0, poppler_document_get_n_pages(doc))) {}

PopplerIndex::~PopplerIndex() = default;

int PopplerIndex::pageCount() const {
    return static_cast<int>(pages_.size());
}

const PopplerIndex::Page& PopplerIndex::page(int i) const {
    if (pages_[i])
        return *pages_[i];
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
        for (const char* q = text ? text.get() : ""; *q && index < made->boxes.size(); q = g_utf8_next_char(q), ++index) {
            const gunichar c = g_utf8_get_char(q);
            made->blank.push_back(g_unichar_isspace(c));
            fold(c, made->folded);
            made->origin.resize(made->folded.size(), index);
        }
    }
    pages_[i] = std::move(made);
    return *pages_[i];
}

bool PopplerIndex::readAll(const std::function<bool(int, int)>& read) {
    for (int i = 0; i < pageCount(); ++i) {
        page(i);
        if (read && !read(i + 1, pageCount()))
            return false;
    }
    return true;
}

double PopplerIndex::pageHeight(int i) const {
    if (i < 0 || i >= pageCount())
        return 0;
    return page(i).height;
}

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
        const std::size_t first = p.origin[at], last = p.origin[at + needle.size() - 1];
        double x1 = 0, x2 = 0, top = 0, bottom = 0;
        bool any = false;
        for (std::size_t c = first; c <= last; ++c) {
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
        if (!any)
            continue;
        // The boxes count from the page's top; matches from its bottom.
        PdfOutline::Match m;
        m.top = p.height - top;
        m.bottom = p.height - bottom;
        m.size = (x2 - x1) / letters;
        out.push_back(m);
        // Matches do not overlap.
        at += needle.size() - 1;
    }
    return out;
}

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
            pango_font_description_free(desc);
        }
    }
    return family;
}

std::optional<std::string> make(const std::string& printed, const std::string& title, const ExportOptions& options,
                                const std::vector<PdfOutline::Heading>& headings, const std::string& family,
                                const Progress& progress) {
    platform::GErrorPtr error;
    platform::GCharPtr uri(g_filename_to_uri(printed.c_str(), nullptr, nullptr));
    if (!uri)
        return std::nullopt;
    auto doc = platform::GRef<PopplerDocument>::adopt(poppler_document_new_from_file(uri.get(), nullptr, error.out()));
    if (!doc)
        return std::nullopt;
    const int pages = poppler_document_get_n_pages(doc.get());
    if (pages <= 0)
        return std::nullopt;
    // Reading the text (for the outline) is the first half of the work,
    // drawing the pages the second; without headings there is no reading.
    const double readShare = headings.empty() ? 0 : 0.5;
    auto told = [&](double done) { return !progress || progress(done); };
    std::vector<PdfOutline::Entry> outline;
    if (!headings.empty()) {
        PopplerIndex index(doc.get());
        if (!index.readAll([&](int read, int all) { return told(readShare * read / all); }))
            return std::nullopt;
        outline = PdfOutline::plan(headings, index);
    }

    std::string bytes;
    double w0 = 0, h0 = 0;
    poppler_page_get_size(pageAt(doc.get(), 0).get(), &w0, &h0);
    platform::CairoSurfacePtr surface(
        cairo_pdf_surface_create_for_stream(platform::appendToString, &bytes, w0, h0));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "noravi");
    std::vector<double> heights(pages, h0);
    for (int i = 0; i < pages; ++i) {
        PageRef page = pageAt(doc.get(), i);
        // A page left out would shift every later outline entry: a failure.
        if (!page)
            return std::nullopt;
        double w = 0, h = 0;
        poppler_page_get_size(page.get(), &w, &h);
        heights[i] = h;
        cairo_pdf_surface_set_size(surface.get(), w, h);
        platform::CairoPtr cr(cairo_create(surface.get()));
        poppler_page_render_for_printing(page.get(), cr.get());
        if (options.header && i > 0)
            drawStamp(cr.get(), family, title, w, kStampEdge);
        if (options.footer)
            drawStamp(cr.get(), family, std::to_string(i + 1), w, h - kStampEdge - kStampBand);
        cairo_show_page(cr.get());
        if (!told(readShare + (1 - readShare) * (i + 1) / pages))
            return std::nullopt;
    }
    for (const PdfOutline::Entry& e : outline) {
        // Entries are numbered from 1 in the order they are added; 0 is the root.
        const int parent = e.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : e.parent + 1;
        cairo_pdf_surface_add_outline(surface.get(), parent, e.label.c_str(),
                                      destinationOf(e, heights[std::clamp(e.page, 0, pages - 1)]).c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    surface.reset();
    return bytes;
}

bool write(const std::string& printed, const std::string& dest, const std::string& title,
           const ExportOptions& options, const std::vector<PdfOutline::Heading>& headings,
           const std::string& family) {
    std::optional<std::string> bytes = make(printed, title, options, headings, family);
    return bytes && Destination::replace(dest, *bytes) == ExportEnd::Written;
}

}  // namespace PdfFinish
