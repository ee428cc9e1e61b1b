/*
 * Reads a PDF back through Poppler so that its text, outline, links and metadata can be compared
 * as plain values. The document is opened once and shared by the methods, which fetch pages from
 * it as needed and copy what they find before freeing Poppler's objects. Page arguments count from
 * 0, while the page numbers in results count from 1.
 */
#include "tests/support/pdf_read.h"

#include <cctype>

namespace testsupport {

namespace {

using Page = platform::GRef<PopplerPage>;

// Takes ownership of `s` and frees it; null becomes an empty string.
std::string taken(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Visits the entries of one level and goes into children right after their parent, so the list is
// in reading order with depth giving the nesting. The iterator already stands on an entry at the
// start, hence the do-while.
void walk(PopplerDocument* doc, PopplerIndexIter* iter, int depth, std::vector<PdfFile::OutlineItem>& out) {
    do {
        PopplerAction* action = poppler_index_iter_get_action(iter);
        PdfFile::OutlineItem item{action->any.title ? action->any.title : "", depth, 0, 0};
        if (action->type == POPPLER_ACTION_GOTO_DEST && action->goto_dest.dest) {
            PopplerDest* dest = action->goto_dest.dest;
            // A named destination has to be looked up in the document. The result is ours to free,
            // while `dest` belongs to the action. If the name is not found, page and top stay 0.
            PopplerDest* named = dest->type == POPPLER_DEST_NAMED ? poppler_document_find_dest(doc, dest->named_dest)
                                                                   : nullptr;
            const PopplerDest* d = dest->type == POPPLER_DEST_NAMED ? named : dest;
            if (d) {
                item.page = d->page_num;
                item.top = d->top;
            }
            if (named)
                poppler_dest_free(named);
        }
        poppler_action_free(action);
        out.push_back(item);
        if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
            walk(doc, child, depth + 1, out);
            poppler_index_iter_free(child);
        }
    } while (poppler_index_iter_next(iter));
}

}  // namespace

// g_filename_to_uri needs an absolute path; for a relative one it gives null and doc_ stays empty,
// as it does when the file cannot be opened. pages() is then 0.
PdfFile::PdfFile(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri)
        doc_ = platform::GRef<PopplerDocument>::adopt(poppler_document_new_from_file(uri, nullptr, nullptr));
    g_free(uri);
}

int PdfFile::pages() const {
    return doc_ ? poppler_document_get_n_pages(doc_.get()) : 0;
}

std::pair<double, double> PdfFile::size(int i) const {
    Page page = Page::adopt(poppler_document_get_page(doc_.get(), i));
    double w = 0, h = 0;
    if (page)
        poppler_page_get_size(page.get(), &w, &h);
    return {w, h};
}

// Keeps the characters whose box has its vertical middle within the band, bounds included,
// measured from the page's top. A box from 30 to 40 has its middle at 35 and so falls in the
// header band of 26 to 42.
std::string PdfFile::textIn(int i, double top, double bottom) const {
    Page page = Page::adopt(poppler_document_get_page(doc_.get(), i));
    if (!page)
        return {};
    gchar* text = poppler_page_get_text(page.get());
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    poppler_page_get_text_layout(page.get(), &boxes, &count);
    std::string out;
    // One box per character of the text.
    const gchar* c = text;
    // Boxes count characters, not bytes, so `c` moves on by a whole UTF-8 character for each box.
    for (guint k = 0; k < count && c && *c; ++k, c = g_utf8_next_char(c)) {
        const double mid = (boxes[k].y1 + boxes[k].y2) / 2;
        if (mid >= top && mid <= bottom && *c != '\n')
            out.append(c, g_utf8_next_char(c) - c);
    }
    g_free(boxes);
    g_free(text);
    // The cast matters: isspace is undefined for negative values, which UTF-8 bytes can be in a
    // plain char.
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

std::string PdfFile::header(int i) const {
    return textIn(i, 26, 42);
}

// The header band mirrored at the bottom: on a page 842 high it runs from 800 to 816.
std::string PdfFile::footer(int i) const {
    const double h = size(i).second;
    return textIn(i, h - 42, h - 26);
}

std::string PdfFile::title() const {
    return doc_ ? taken(poppler_document_get_title(doc_.get())) : "";
}

std::string PdfFile::creator() const {
    return doc_ ? taken(poppler_document_get_creator(doc_.get())) : "";
}

std::vector<PdfFile::OutlineItem> PdfFile::outline() const {
    std::vector<OutlineItem> out;
    if (!doc_)
        return out;
    // Poppler gives no iterator for a document without an outline, so the list stays empty.
    if (PopplerIndexIter* iter = poppler_index_iter_new(doc_.get())) {
        walk(doc_.get(), iter, 0, out);
        poppler_index_iter_free(iter);
    }
    return out;
}

std::vector<PdfFile::Link> PdfFile::links() const {
    std::vector<Link> out;
    for (int i = 0; i < pages(); ++i) {
        auto page = platform::GRef<PopplerPage>::adopt(poppler_document_get_page(doc_.get(), i));
        double w = 0, h = 0;
        poppler_page_get_size(page.get(), &w, &h);
        GList* mapping = poppler_page_get_link_mapping(page.get());
        for (GList* m = mapping; m; m = m->next) {
            const auto* lm = static_cast<const PopplerLinkMapping*>(m->data);
            Link link;
            link.page = i + 1;
            // The mapping counts from the page's bottom, the text from its top.
            PopplerRectangle area{lm->area.x1, h - lm->area.y2, lm->area.x2, h - lm->area.y1};
            link.words = taken(poppler_page_get_text_for_area(page.get(), &area));
            while (!link.words.empty() && std::isspace(static_cast<unsigned char>(link.words.back())))
                link.words.pop_back();
            if (lm->action->type == POPPLER_ACTION_URI && lm->action->uri.uri)
                link.uri = lm->action->uri.uri;
            if (lm->action->type == POPPLER_ACTION_GOTO_DEST && lm->action->goto_dest.dest) {
                PopplerDest* dest = lm->action->goto_dest.dest;
                PopplerDest* named =
                    dest->type == POPPLER_DEST_NAMED ? poppler_document_find_dest(doc_.get(), dest->named_dest) : nullptr;
                if (const PopplerDest* d = named ? named : dest) {
                    link.toPage = d->page_num;
                    link.toTop = d->top;
                }
                if (named)
                    poppler_dest_free(named);
            }
            out.push_back(std::move(link));
        }
        // This also frees the actions, so the address and target were copied into `link` before.
        poppler_page_free_link_mapping(mapping);
    }
    return out;
}

}  // namespace testsupport
