// The finished PDF made from a printed one drawn here with cairo: the pages
// keep their size and text and gain the header and footer, the outline leads
// to the headings, the metadata names the document, and a failure leaves
// the destination as it was.
#include "export/pdf_finish.h"
#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"
#include "tests/support/german_locale.h"
#include "tests/support/pdf_read.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

using namespace testsupport;

namespace {

// One line of text for drawPrinted(). `size` is a font size in points and `top` the upper edge of
// the laid-out text, not its baseline. An `ink` other than black matters just to the links test,
// which has the finisher find words by their colour.
struct Text {
    std::string text;
    double size;
    double top;  // from the page's top
    std::uint32_t ink = 0;  // 0xRRGGBB
    double left = 64;
};

// US letter in PDF points. Test tables count down from the page's top, while the finished file is
// checked in heights from its bottom, so a text drawn at 300 is expected near 792 - 300 = 492.
constexpr double kW = 612, kH = 792;

// A PDF of letter pages holding the texts, as the web engine would print it.
void drawPrinted(const std::string& path, const std::vector<std::vector<Text>>& pages) {
    // Cairo completes the PDF when the surface is finished, at the latest with its last reference,
    // so read the file after this function has returned, not from within it.
    platform::CairoSurfacePtr surface(cairo_pdf_surface_create(path.c_str(), kW, kH));
    platform::CairoPtr cr(cairo_create(surface.get()));
    for (const auto& page : pages) {
        for (const Text& t : page) {
            PangoLayout* layout = pango_cairo_create_layout(cr.get());
            // At 72 dots per inch a Pango point equals one cairo unit, which is one PDF point. At
            // Pango's usual 96 a size of 20 would come out about 26.7 points tall, and the
            // positions and sizes the tests compare would be off.
            pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
            // The layout was made before the resolution changed, so it has to be told to drop what
            // it worked out from the old context.
            pango_layout_context_changed(layout);
            PangoFontDescription* font = pango_font_description_from_string("Sans");
            // Pango counts font sizes in 1024ths of a point: 20 becomes 20480.
            pango_font_description_set_size(font, static_cast<int>(t.size * PANGO_SCALE));
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            pango_layout_set_text(layout, t.text.c_str(), -1);
            // Splits 0xRRGGBB into channels between 0 and 1. The shift binds tighter than the
            // mask, so 0x2c5fa7 gives 0x2c, then 0x2c5f & 0xff = 0x5f, then 0xa7. Red needs no
            // mask as long as the top byte is zero.
            cairo_set_source_rgb(cr.get(), (t.ink >> 16) / 255.0, (t.ink >> 8 & 0xff) / 255.0, (t.ink & 0xff) / 255.0);
            cairo_move_to(cr.get(), t.left, t.top);
            pango_cairo_show_layout(cr.get(), layout);
            g_object_unref(layout);
        }
        cairo_show_page(cr.get());
    }
}

// The entries of a folder, hidden ones included, so that a temporary file left beside the
// destination shows up. A folder that cannot be opened gives an empty list rather than a failure.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..")
                names.push_back(n);
        closedir(d);
    }
    // readdir() promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file yields a marker instead of an empty string, so a comparison tells a deleted
// destination from an emptied one.
std::string slurp(const std::string& path) {
    std::string s;
    return readFile(path, s) ? s : "<missing>";
}

// "Details" stands twice on purpose: small within a sentence on page 1 and as a larger heading on
// page 2. An outline that took the first occurrence would point to the wrong page.
const std::vector<std::vector<Text>> kThreePages = {
    {{"Field notes", 20, 62}, {"The Details come later.", 11, 100}},
    {{"Body text on the second page.", 11, 62}, {"Details", 16, 300}},
    {{"Deep part", 13, 62}, {"Closing words.", 11, 90}},
};

// Each entry is the text to look for, its level and the label to show. "Nowhere" is printed on no
// page and so exercises the fallback position.
const std::vector<PdfOutline::Heading> kHeadings = {
    {"Field notes", 1, "Field notes"},
    {"Details", 2, "Details"},
    {"Deep part", 3, "Deep part"},
    {"Nowhere", 1, "Nowhere"},
};

class PdfFinishTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are initialized
    // in the order they are declared.
    TempDir tmp;
    std::string printed = tmp / "printed.pdf";
    // A folder apart from the printed file, so that namesIn(out) lists nothing but what a test or
    // the finisher put there.
    std::string out = tmp / "out";
    std::string dest = out + "/Field notes.pdf";
    void SetUp() override {
        drawPrinted(printed, kThreePages);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    }
};

TEST_F(PdfFinishTest, PagesGainHeaderFooterOutlineAndMetadata) {
    ExportOptions o;
    o.header = true;
    o.footer = true;
    ASSERT_TRUE(PdfFinish::write(printed, dest, "Field notes", o, kHeadings, "Sans"));
    // The finished file stands alone: no temporary file remains beside it.
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"Field notes.pdf"});

    PdfFile pdf(dest);
    ASSERT_TRUE(pdf.ok());
    ASSERT_EQ(pdf.pages(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pdf.size(i), std::make_pair(kW, kH));
        EXPECT_EQ(pdf.footer(i), std::to_string(i + 1));
        // The first page carries no header even when headers are on; its footer is numbered like
        // the others.
        EXPECT_EQ(pdf.header(i), i == 0 ? "" : "Field notes");
    }
    // The printed text is still text.
    EXPECT_EQ(pdf.textIn(1, 290, 330), "Details");
    EXPECT_EQ(pdf.title(), "Field notes");
    EXPECT_EQ(pdf.creator(), "noravi");

    // Each entry leads 14 points above its heading as printed: "Details" at
    // its heading on page 2, not at the mention on page 1; one that is not
    // found stays where the one before it is.
    PdfFile source(printed);
    PdfFinish::PopplerIndex index(source.doc());
    // Looks up a text expected exactly once on a page. The count check is not fatal, so an empty
    // result has to be replaced by a blank match before the first element is read.
    auto only = [&](int page, const std::string& text) {
        auto found = index.find(page, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? PdfOutline::Match{} : found[0];
    };
    const auto notes = only(0, "Field notes"), details = only(1, "Details"), deep = only(2, "Deep part");
    // The heading is larger than its mention in the body text.
    EXPECT_GT(details.size, only(0, "details").size * 1.3);
    // Heights in a match grow upwards from the page's bottom, so the lower edge has the smaller
    // number.
    EXPECT_LT(deep.bottom, deep.top);
    EXPECT_NEAR(kH - details.top, 300, 4);  // drawn 300 points from the top
    const auto outline = pdf.outline();
    ASSERT_EQ(outline.size(), 4u);
    // Levels 1, 2, 3, 1 become depths 0, 1, 2, 0: the second level-1 heading closes the nesting.
    const std::pair<std::string, int> shape[] = {{"Field notes", 0}, {"Details", 1}, {"Deep part", 2}, {"Nowhere", 0}};
    // Outline pages count from 1, while the index above counts from 0. "Nowhere" shares page 3
    // with "Deep part", the heading before it.
    const int pages[] = {1, 2, 3, 3};
    // Found headings point 14 above their upper edge, capped at the page's height; "Details",
    // drawn 300 down, lands near 492 + 14 = 506. "Nowhere" is measured from the lower edge of
    // "Deep part" instead.
    const double tops[] = {std::min(notes.top + 14, kH), details.top + 14, deep.top + 14, deep.bottom + 14};
    for (size_t i = 0; i < outline.size(); ++i) {
        SCOPED_TRACE(outline[i].label);
        EXPECT_EQ(outline[i].label, shape[i].first);
        EXPECT_EQ(outline[i].depth, shape[i].second);
        EXPECT_EQ(outline[i].page, pages[i]);
        EXPECT_NEAR(outline[i].top, tops[i], 0.5);
    }
}

TEST_F(PdfFinishTest, WithoutHeaderAndFooterThePagesStayBare) {
    ExportOptions o;
    o.header = false;
    o.footer = false;
    // An empty heading list must give a file with no outline at all, while the title is still
    // written.
    ASSERT_TRUE(PdfFinish::write(printed, dest, "Plain", o, {}, "Sans"));
    PdfFile pdf(dest);
    ASSERT_TRUE(pdf.ok());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pdf.footer(i), "");
        EXPECT_EQ(pdf.header(i), "");
    }
    EXPECT_TRUE(pdf.outline().empty());
    EXPECT_EQ(pdf.title(), "Plain");
}

TEST_F(PdfFinishTest, FailuresLeaveTheDestinationAsItWas) {
    ASSERT_TRUE(writeFile(dest, "earlier"));
    ASSERT_TRUE(writeFile(tmp / "not.pdf", "%PDF-1.4 broken"));
    // Two ways for the input to fail: no file at all, and one that starts like a PDF but has no
    // usable body.
    const std::pair<const char*, std::string> unreadable[] = {{"no printed file", tmp / "missing.pdf"},
                                                              {"not a PDF", tmp / "not.pdf"}};
    for (const auto& [what, from] : unreadable) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(PdfFinish::write(from, dest, "T", {}, kHeadings, "Sans"));
        EXPECT_EQ(slurp(dest), "earlier");
    }
    // Here the input is good and the destination's folder is missing. The write has to report that
    // and leave the other folder untouched.
    EXPECT_FALSE(PdfFinish::write(printed, tmp / "no-such-folder/x.pdf", "T", {}, kHeadings, "Sans"));
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"Field notes.pdf"});
    // A book with a part that could not be read is never joined without it.
    for (const auto& [what, from] : unreadable) {
        SCOPED_TRACE(what);
        PdfFinish::Book book("T", {}, "Sans");
        PdfFinish::Part good;
        good.file = printed;
        EXPECT_TRUE(book.add(good));
        PdfFinish::Part bad;
        bad.file = from;
        EXPECT_FALSE(book.add(bad));
        // A good part is still accepted after a bad one, so success here says nothing about the
        // book as a whole. The earlier failure is remembered and makes finish() return nothing.
        EXPECT_TRUE(book.add(good));
        EXPECT_FALSE(book.finish());
    }
}

TEST_F(PdfFinishTest, AFullDiskIsAFailure) {
    const std::string disk = tmp / "disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    // A file system of its own lets the test run out of space without filling the machine's disk.
    // Where it cannot be mounted, the test is skipped.
    ScratchMount mount(disk);
    if (!mount.ok())
        GTEST_SKIP() << "no second file system: " << mount.error();
    const std::string there = disk + "/Field notes.pdf";
    // Has to be written before the filler, while there is still room for it.
    ASSERT_TRUE(writeFile(there, "earlier"));
    // Fill the disk to its last byte.
    int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    // Large blocks take up most of the space quickly; a short write still counts as progress. The
    // loop of single bytes then uses what is too small for a block.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    EXPECT_FALSE(PdfFinish::write(printed, there, "T", {}, kHeadings, "Sans"));
    // The old content survives only if it is not cut off before the new file is known to be
    // complete.
    EXPECT_EQ(slurp(there), "earlier");
    EXPECT_EQ(namesIn(disk), (std::vector<std::string>{"Field notes.pdf", "filler"}));
}

TEST_F(PdfFinishTest, PartsJoinWithPagesNumberedOnAndLinksFoundByTheirInk) {
    // Two printed parts: the first links to a heading in the second and to
    // a site; the heading's way back leads to the link's words. Each link's
    // words, and each target's first words, are drawn in an ink of their own.
    const std::string first = tmp / "part-0.pdf", second = tmp / "part-1.pdf";
    drawPrinted(first, {{{"See", 11, 100}, {"Gamma", 11, 100, 0x2c5fa7, 100}, {"and the", 11, 100, 0, 160},
                         {"site", 11, 100, 0x2d5fa9, 210}},
                        {{"Second page of the first part.", 11, 62}}});
    drawPrinted(second, {{{"Gamma", 20, 300, 0x1e2023}, {"back", 11, 340, 0x2e60a9}}});
    PdfFinish::Part a;
    a.file = first;
    a.headings = {{"Second page", 1, "Second"}};
    // A link pairs an ink with an address. "#g" names a target that belongs to the second part, so
    // it can be resolved only once both parts are in the book.
    a.links = {{0x2c5fa7, "#g"}, {0x2d5fa9, "https://example.com/site"}};
    // The same ink serves as link and as target: the words "Gamma" lead to the heading and are
    // also where "#ref" comes back to.
    a.targets = {{0x2c5fa7, "ref"}};
    PdfFinish::Part b;
    b.file = second;
    b.headings = {{"Gamma", 2, "Gamma"}};
    // The second link's ink is drawn nowhere and its target does not exist. It must vanish without
    // failing the book, which leaves three of the four links.
    b.links = {{0x2e60a9, "#ref"}, {0x2f60a9, "#nowhere"}};
    b.targets = {{0x1e2023, "g"}};
    ExportOptions o;
    // Only the header is set; the footers checked below rely on the default of ExportOptions.
    o.header = true;
    PdfFinish::Book book("Joined", o, "Sans");
    ASSERT_TRUE(book.add(a));
    ASSERT_TRUE(book.add(b));
    EXPECT_EQ(book.pages(), 3);
    const std::optional<std::string> bytes = book.finish();
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(writeFile(dest, *bytes));

    PdfFile pdf(dest);
    ASSERT_EQ(pdf.pages(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pdf.footer(i), std::to_string(i + 1));
        EXPECT_EQ(pdf.header(i), i == 0 ? "" : "Joined");
    }
    // The pages are the printed ones, text and all.
    EXPECT_EQ(pdf.textIn(1, 50, 80), "Second page of the first part.");
    const auto outline = pdf.outline();
    ASSERT_EQ(outline.size(), 2u);
    // "Gamma" is level 2 and nests under "Second page" from the other part: headings form one
    // outline across the book, and page 1 of the second part becomes page 3.
    EXPECT_EQ(std::make_tuple(outline[1].label, outline[1].depth, outline[1].page), std::make_tuple("Gamma", 1, 3));
    const auto links = pdf.links();
    ASSERT_EQ(links.size(), 3u) << testing::PrintToString(links);
    // Finds a link by the words it covers. Without a match it records a failure and returns a
    // blank link, so the comparisons below fail too instead of reading past the list.
    auto on = [&](const std::string& words) {
        for (const auto& l : links)
            if (l.words == words)
                return l;
        ADD_FAILURE() << "no link on " << words;
        return PdfFile::Link{};
    };
    EXPECT_EQ(std::make_tuple(on("Gamma").page, on("Gamma").toPage), std::make_tuple(1, 3));
    // 14 points above the heading's words.
    EXPECT_NEAR(on("Gamma").toTop, kH - 300 + 14, 4);
    EXPECT_EQ(std::make_tuple(on("site").page, on("site").uri), std::make_tuple(1, "https://example.com/site"));
    EXPECT_EQ(std::make_tuple(on("back").page, on("back").toPage), std::make_tuple(3, 1));
    EXPECT_EQ(pdf.title(), "Joined");
}

using PdfFinishUnderGermanLocale = UnderGermanLocale<PdfFinishTest>;

// German number formatting uses a decimal comma, whereas PDF syntax needs a point. The outline's
// fractional positions must come out the same under that locale.
TEST_F(PdfFinishUnderGermanLocale, TheOutlineIsWritten) {
    ASSERT_TRUE(PdfFinish::write(printed, dest, "T", {}, kHeadings, "Sans"));
    PdfFile source(printed);
    PdfFinish::PopplerIndex index(source.doc());
    const auto details = index.find(1, "Details");
    ASSERT_EQ(details.size(), 1u);
    const auto outline = PdfFile(dest).outline();
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[1].page, 2);
    EXPECT_NEAR(outline[1].top, details[0].top + 14, 0.5);
}

}  // namespace
