#include "export/pdf_finish.h"

#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"
#include "store/fileio.h"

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

int PopplerIndex::pageCount() const {
    return poppler_document_get_n_pages(doc_);
}

double PopplerIndex::pageHeight(int page) const {
    PageRef p = pageAt(doc_, page);
    if (!p)
        return 0;
    double w = 0, h = 0;
    poppler_page_get_size(p.get(), &w, &h);
    return h;
}

std::vector<PdfOutline::Match> PopplerIndex::find(int page, const std::string& text) const {
    std::vector<PdfOutline::Match> out;
    PageRef p = pageAt(doc_, page);
    if (!p)
        return out;
    GList* found = poppler_page_find_text_with_options(p.get(), text.c_str(), POPPLER_FIND_DEFAULT);
    // How large a match is printed: its width per letter. The text
    // attributes' font size cannot serve, as the web engine prints some
    // fonts (OpenType with CFF outlines) as Type 3 fonts, whose size poppler
    // only guesses; the glyphs' advances are exact in every font.
    const double letters = std::max<glong>(1, g_utf8_strlen(text.c_str(), -1));
    for (GList* l = found; l; l = l->next) {
        auto* r = static_cast<PopplerRectangle*>(l->data);
        // Matches come with the origin at the bottom left.
        PdfOutline::Match m;
        m.top = std::max(r->y1, r->y2);
        m.bottom = std::min(r->y1, r->y2);
        m.size = std::abs(r->x2 - r->x1) / letters;
        out.push_back(m);
    }
    g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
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

bool write(const std::string& printed, const std::string& dest, const std::string& title,
           const ExportOptions& options, const std::vector<PdfOutline::Heading>& headings,
           const std::string& family) {
    platform::GErrorPtr error;
    platform::GCharPtr uri(g_filename_to_uri(printed.c_str(), nullptr, nullptr));
    if (!uri)
        return false;
    auto doc = platform::GRef<PopplerDocument>::adopt(poppler_document_new_from_file(uri.get(), nullptr, error.out()));
    if (!doc)
        return false;
    const int pages = poppler_document_get_n_pages(doc.get());
    if (pages <= 0)
        return false;
    const std::vector<PdfOutline::Entry> outline = PdfOutline::plan(headings, PopplerIndex(doc.get()));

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
            return false;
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
        return false;
    return FS::writeAtomic(dest, bytes) == 0;
}

}  // namespace PdfFinish
