// The export run through a real window on the bridge test page: the page's
// export functions are replaced by the test, so what the native side makes
// of each answer shows in the written file and in the alerts.
#include "export/exporter.h"
#include "export/pdf_export.h"
#include "export/png_export.h"
#include "platform/cairo_ptr.h"
#include "store/fileio.h"
#include "store/history.h"
#include "tests/support/alerts.h"
#include "tests/support/menu_widgets.h"
#include "tests/support/pdf_read.h"
#include "tests/support/screen_click.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pages.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "web/asset_bundle.h"
#include "window/busy.h"
#include "window/host_window.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <tuple>


using namespace testsupport;
using nlohmann::json;

namespace {

std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s + std::string("PK\x03\x04 end", 8);
}

class ExportRun : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The test page in place of the editor page, with the program's own
        // KaTeX style sheet and fonts beside it.
        auto served = testPage("bridge");
        ASSERT_TRUE(served);
        for (auto& [name, bytes] : AssetBundle::load())
            if (name.rfind("katex/", 0) == 0)
                served->emplace(name, std::move(bytes));
        AssetBundle::serveForTesting(std::move(*served));
        exporter = std::make_shared<Exporter>(app);
    }
    void TearDown() override { closeAlerts(); }

    // Replaces a page export function by the body of an async function of o.
    void pageAnswers(const std::string& fn, const std::string& body) {
        ASSERT_TRUE(pageCall(*win, "oq." + fn + " = async (o) => { window.__o = o; " + body + " }; return true;"));
    }

    // Runs the export and waits for its outcome: the file written, or an alert.
    void exportTo(const std::string& dest, const std::string& kind, const ExportOptions& o = {}) {
        const std::string before = readOr(dest);
        Exporter::run(dest, exporter, win, kind, o);
        ASSERT_TRUE(spinUntil([&] { return readOr(dest) != before || !alertBodies().empty(); }));
        settle(*win);
    }

    static std::string readOr(const std::string& path) {
        std::string bytes;
        return testsupport::readFile(path, bytes) ? bytes : "<missing>";
    }

    std::shared_ptr<Exporter> exporter;
};

TEST_F(ExportRun, WordFileHoldsExactlyThePageBytesAndThePageGetsTheOptions) {
    const std::string bytes = allBytes();
    pageAnswers("exportDocx", "return {text: " + json(AssetBundle::base64Encode(bytes)).dump() + "};");
    const std::string dest = tmp / "Notes.docx";
    exportTo(dest, "docx", {"letter", true, false, true, false});
    EXPECT_EQ(readOr(dest), bytes);
    EXPECT_TRUE(alertBodies().empty());
    EXPECT_EQ(pageCall(*win, "return window.__o;"),
              json({{"paper", "letter"}, {"header", true}, {"footer", false}, {"h1break", true}, {"hrbreak", false}}));
}

TEST_F(ExportRun, WordFailuresShowOneAlertAndKeepTheEarlierFile) {
    struct Case {
        const char* what;
        std::string body;
        const char* traced;  // what a "DOCX failed:" line says, if there is one
    };
    const Case cases[] = {
        {"not base64", "return {text: 'UEsDBA==!!'};", nullptr},
        {"base64 with a line break", "return {text: 'UEsD\\nBA=='};", nullptr},
        {"not a string", "return {docx: 'UEsDBA=='};", nullptr},
        {"a bare string", "return 'UEsDBA==';", nullptr},
        {"pieces that never come", "oq.exportText = async () => { throw new Error('gone'); };"
                                   " return {text: 'UEsD', id: 3, pieces: 2};", "gone"},
        {"page error", "throw new Error('no docx here');", "no docx here"},
    };
    const std::string dest = tmp / "Kept.docx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(dest, "earlier"));
        pageAnswers("exportDocx", c.body);
        StdoutCapture out;
        exportTo(dest, "docx");
        EXPECT_EQ(readOr(dest), "earlier");
        // The page gave nothing to write: the alert says so, not the folder.
        EXPECT_EQ(alertBodies(), std::vector<std::string>{
                                     "Couldn't export the Word document: the editor could not prepare the document."});
        EXPECT_EQ(out.text().find("DOCX failed: ") != std::string::npos, c.traced != nullptr) << out.text();
        if (c.traced) {
            EXPECT_NE(out.text().find(c.traced), std::string::npos) << out.text();
        }
        closeAlerts();
    }
}

TEST_F(ExportRun, HtmlGetsTheStyleSheetAtEachMarkerWithWoff2FontsOnly) {
    pageAnswers("exportHTML",
                "return {text: '<html><head><!--OQ-KATEX--></head><body><p>x</p><!--OQ-KATEX--></body></html>'};");
    const std::string dest = tmp / "Page.html";
    exportTo(dest, "html");
    const std::string html = readOr(dest);
    std::vector<std::string> sheets;
    for (std::size_t at = 0; (at = html.find("<style>", at)) != std::string::npos;) {
        const std::size_t end = html.find("</style>", at);
        ASSERT_NE(end, std::string::npos);
        sheets.push_back(html.substr(at + 7, end - at - 7));
        at = end;
    }
    ASSERT_EQ(sheets.size(), 2u) << html.substr(0, 300);
    EXPECT_EQ(sheets[0], sheets[1]);
    EXPECT_EQ(html.find("OQ-KATEX"), std::string::npos);
    // Every font source is a woff2 data URL; no file or fallback is referenced.
    const std::string font = "url(data:font/woff2;base64,";
    int fonts = 0;
    for (std::size_t at = 0; (at = sheets[0].find("url(", at)) != std::string::npos; at += 4, ++fonts)
        EXPECT_EQ(sheets[0].compare(at, font.size(), font), 0) << sheets[0].substr(at, 60);
    EXPECT_GT(fonts, 10);
    EXPECT_EQ(sheets[0].find(".woff)"), std::string::npos);
    EXPECT_EQ(sheets[0].find(".ttf"), std::string::npos);
    EXPECT_NE(sheets[0].find(".katex"), std::string::npos);
}

TEST_F(ExportRun, HtmlInlinesThePicturesTheWindowMayReadAndNamesNoOtherFile) {
    TempDir outside;
    const std::string mine = tmp / "assets/dot.png";
    const std::string theirs = outside / "secret.png";
    ASSERT_TRUE(writeFile(mine, "PNG-mine"));
    ASSERT_TRUE(writeFile(theirs, "PNG-theirs"));
    // As the page serializes them: a code sample that shows a picture tag
    // keeps its quotes unescaped.
    const std::string code = "<pre><code>&lt;img src=\"file://" + mine + "\"&gt;</code></pre>";
    pageAnswers("exportHTML", "return {text: " +
                                  json("<p><img src=\"file://" + mine + "\"><img src=\"file://" + theirs +
                                       "\" alt=\"their map\"><img alt=\"gone\" src=\"oq-img://local" + tmp /
                                       "assets/gone.png\"></p>" + code)
                                      .dump() +
                                  "};");
    const std::string dest = tmp / "Pictures.html";
    exportTo(dest, "html");
    // The picture it may read is in the file; one it may not, or one that is
    // missing, gives way to its alt text; the code sample is as written.
    EXPECT_EQ(readOr(dest), "<p><img src=\"data:image/png;base64," + AssetBundle::base64Encode("PNG-mine") +
                                "\">their mapgone</p>" + code);
}

TEST_F(ExportRun, NeverOverAnOpenDocumentAndAMarkdownFileIsKeptInItsHistoryFirst) {
    const std::string own = tmp / "victim.md";
    const std::string other = tmp / "other.md";
    ASSERT_TRUE(writeFile(own, "# Victim\n"));
    ASSERT_TRUE(writeFile(other, "# Other\n"));
    win->path = own;
    auto second = openTestWindow(app, tmp.path(), other);
    ASSERT_TRUE(second);
    ASSERT_EQ(::link(own.c_str(), (tmp / "hard.md").c_str()), 0);
    ASSERT_EQ(::symlink(own.c_str(), (tmp / "soft.md").c_str()), 0);
    pageAnswers("exportHTML", "return {text: '<p>exported</p>'};");
    const std::pair<std::string, std::string> refused[] = {
        {own, "victim.md"}, {other, "other.md"}, {tmp / "hard.md", "hard.md"}, {tmp / "soft.md", "soft.md"}};
    for (const auto& [dest, name] : refused) {
        SCOPED_TRACE(dest);
        Exporter::run(dest, exporter, win, "html", {});
        ASSERT_TRUE(spinUntil([&] { return !alertBodies().empty(); }));
        EXPECT_EQ(alertBodies(), std::vector<std::string>{"Couldn't export the HTML: “" + name +
                                                          "” is a document open in noravi, and the export would "
                                                          "replace it. Choose another name."});
        closeAlerts();
    }
    EXPECT_EQ(readOr(own), "# Victim\n");
    EXPECT_EQ(readOr(other), "# Other\n");
    EXPECT_EQ(Exporter::running(), 0u);

    // A document that is not open may be replaced, once its text is in its
    // history: whatever the case of its extension, as the sidebar lists it.
    for (const char* name : {"notes.md", "notes.markdown", "NOTES.MarkDown", "notes.MD"}) {
        SCOPED_TRACE(name);
        const std::string notes = tmp / name;
        ASSERT_TRUE(writeFile(notes, "# Notes\nwritten by hand\n"));
        exportTo(notes, "html");
        EXPECT_TRUE(alertBodies().empty());
        EXPECT_EQ(readOr(notes), "<p>exported</p>");
        const auto kept = FS::historyList(notes);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FS::historyRead(notes, kept[0].id), "# Notes\nwritten by hand\n");
        ASSERT_EQ(::unlink(notes.c_str()), 0);
    }
    second->close();
}

// A long result comes from the page a piece at a time, each asked for in
// turn, and is written whole.
TEST_F(ExportRun, ALongResultIsTakenFromThePageInPiecesAndWrittenWhole) {
    struct Case {
        const char* kind;
        std::vector<std::string> pieces;
        std::string file;
    };
    const Case cases[] = {
        {"html", {"<p>one", " two", " three</p>"}, "<p>one two three</p>"},
        {"docx", {"UEsD", "BA=="}, std::string("PK\x03\x04", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        pageAnswers(std::string(c.kind) == "html" ? "exportHTML" : "exportDocx",
                    "const pieces = " + json(c.pieces).dump() +
                        "; window.__asked = [];"
                        " oq.exportText = async (id, i) => { window.__asked.push(i); return {text: id === 9 ? pieces[i] : ''}; };"
                        " return {text: pieces[0], id: 9, pieces: pieces.length};");
        const std::string dest = tmp / (std::string("Long.") + c.kind);
        exportTo(dest, c.kind);
        EXPECT_TRUE(alertBodies().empty());
        EXPECT_EQ(readOr(dest), c.file);
        json asked = json::array();
        for (std::size_t i = 1; i < c.pieces.size(); ++i)
            asked.push_back(i);
        EXPECT_EQ(pageCall(*win, "return window.__asked;"), asked);
        closeAlerts();
    }
}

TEST_F(ExportRun, HtmlWithoutTextFailsSayingSo) {
    const std::pair<const char*, std::string> cases[] = {
        {"no text member", "return {html: '<p>'};"},
        {"page error", "throw new Error('x');"},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        pageAnswers("exportHTML", body);
        exportTo(tmp / "None.html", "html");
        EXPECT_EQ(alertBodies(), std::vector<std::string>{
                                     "Couldn't export the HTML: the editor could not prepare the document."});
        EXPECT_EQ(readOr(tmp / "None.html"), "<missing>");
        closeAlerts();
    }
}

// A file that cannot be written says why (destination_test has the other
// reasons), not "check the folder".
TEST_F(ExportRun, AFileThatCannotBeWrittenSaysWhy) {
    pageAnswers("exportHTML", "return {text: '<p>'};");
    exportTo(tmp / "gone/Book.html", "html");
    EXPECT_EQ(alertBodies(), std::vector<std::string>{
                                 "Couldn't export the HTML: “Book.html” could not be written. Its folder no longer exists."});
}

// The line under a window's export indicator that says what comes next,
// when it is shown.
std::optional<std::string> nextLine(DocWin& win) {
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(win.overlay())); c; c = gtk_widget_get_next_sibling(c)) {
        if (g_strcmp0(gtk_widget_get_name(c), "export-progress") != 0 || !gtk_widget_get_visible(c))
            continue;
        for (GtkWidget* w = gtk_widget_get_first_child(c); w; w = gtk_widget_get_next_sibling(w))
            if (g_strcmp0(gtk_widget_get_name(w), "export-next") == 0 && gtk_widget_get_visible(w))
                return gtk_label_get_text(GTK_LABEL(w));
    }
    return std::nullopt;
}

// Exports of one window are made one after the other, in the order asked
// for; the running one's indicator shows at once what waits.
TEST_F(ExportRun, AnExportAskedForDuringAnotherWaitsItsTurnAndTheWindowSaysSo) {
    pageAnswers("exportHTML", "await new Promise((r) => { window.__release = r; }); return {text: '<p>first</p>'};");
    pageAnswers("exportDocx", "window.__docx = (window.__docx ?? 0) + 1; return {text: 'UEsDBA=='};");
    const std::string html = tmp / "First.html", docx = tmp / "Second.docx", third = tmp / "Third.docx";
    Exporter::run(html, exporter, win, "html", {});
    ASSERT_TRUE(spinUntil([&] { return pageCall(*win, "return typeof window.__release;") == json("function"); }));
    Exporter::run(docx, exporter, win, "docx", {});
    Exporter::run(third, exporter, win, "docx", {});
    ASSERT_TRUE(spinUntil([&] { return nextLine(*win).has_value(); }));
    EXPECT_EQ(nextLine(*win), "Next: Word document, Word document");
    EXPECT_EQ(Exporter::running(), 3u);
    settle(*win);
    EXPECT_EQ(pageCall(*win, "return window.__docx ?? 0;"), json(0)) << "the page was asked before its turn";
    ASSERT_TRUE(pageCall(*win, "window.__release(); return true;"));
    ASSERT_TRUE(spinUntil([&] { return readOr(third) == "PK\x03\x04"; }));
    EXPECT_EQ(readOr(html), "<p>first</p>");
    EXPECT_EQ(readOr(docx), "PK\x03\x04");
    EXPECT_EQ(pageCall(*win, "return window.__docx;"), json(2));
    EXPECT_TRUE(alertBodies().empty());
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }));

    // A quit that cannot wait calls off the running export and the waiting
    // one, which then never asks the page.
    pageAnswers("exportDocx", "window.__docx += 1; return {text: 'UEsDBA=='};");
    Exporter::run(tmp / "Late.html", exporter, win, "html", {});
    Exporter::run(tmp / "Later.docx", exporter, win, "docx", {});
    bool goesOn = false;
    Exporter::finishRunning(0, [&] { goesOn = true; });
    ASSERT_TRUE(spinUntil([&] { return goesOn; }));
    ASSERT_TRUE(pageCall(*win, "window.__release(); return true;"));
    settle(*win);
    EXPECT_EQ(pageCall(*win, "return window.__docx;"), json(2));
    EXPECT_FALSE(FS::exists(tmp / "Later.docx"));
    EXPECT_TRUE(alertBodies().empty());
}

// ---- PDF -------------------------------------------------------------------

// The private print folders in the temporary folder.
std::set<std::string> printFolders() {
    std::set<std::string> names;
    if (DIR* d = opendir(g_get_tmp_dir())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("noravi-print-", 0) == 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != ".." && n[0] != '.')
                names.push_back(n);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Three printed pages, one heading on each, and links: out of the
// document, to a heading on another page, a footnote and its way back;
// words in a colour of their own that is one of the links' shades. The
// text comes in three pieces cut at line ends, as a long one would.
constexpr const char* kThreePages = R"(
    const text = '# Alpha\n\nAlpha speaks of Gamma in passing, see [Gamma](#h-gamma), ' +
      '<font color="#2759a2">tinted words</font>, ' +
      '[the site](https://example.com/alpha) and a note.[^1]\n\n<!-- pagebreak -->\n\n## Beta\n\nSecond page.\n\n' +
      '<!-- pagebreak -->\n\n### Gamma\n\nThird page.\n\n[^1]: The note.\n';
    const at = [text.indexOf('\n## Beta'), text.indexOf('\n### Gamma')];
    const pieces = [text.slice(0, at[0]), text.slice(at[0], at[1]), text.slice(at[1])];
    oq.printText = async (id, i) => ({text: id === 7 ? pieces[i] : ''});
    return {text: pieces[0], id: 7, pieces: 3, env: {}};
)";

class PdfExportRun : public ExportRun {
protected:
    void SetUp() override {
        ExportRun::SetUp();
        // The program's own print page, served beside the test page.
        auto served = testPage("bridge");
        ASSERT_TRUE(served);
        for (auto& [name, bytes] : AssetBundle::load())
            if (name.rfind("katex/", 0) == 0 || name.rfind("print", 0) == 0 || name.rfind("chunks/", 0) == 0)
                served->emplace(name, std::move(bytes));
        AssetBundle::serveForTesting(std::move(*served));
        before = printFolders();
    }
    // The export's outcome is in: the file written, or an alert shown, and
    // the print gone.
    void exportPdf(const std::string& dest, const ExportOptions& o) {
        Exporter::run(dest, exporter, win, "pdf", o);
        ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0 && (readOr(dest) != "<missing>" || !alertBodies().empty()); }));
        settle(*win);
    }
    // The editor was never put in a print layout, and nothing is left.
    void expectCleanEnd() {
        EXPECT_EQ(pageCalls(*win, "menu"), json::array());
        EXPECT_EQ(printFolders(), before);
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(win->web())));
    }
    std::set<std::string> before;
};

TEST_F(PdfExportRun, ThePrintedPagesGetHeaderFooterLinksOutlineAndMetadata) {
    pageAnswers("preparePrint", kThreePages);
    const std::string folder = tmp / "out";
    ASSERT_TRUE(writeFile(folder + "/Report.pdf", "earlier"));
    const std::string dest = folder + "/Report.pdf";
    ExportOptions o;
    o.paper = "letter";
    o.header = true;
    Exporter::run(dest, exporter, win, "pdf", o);
    // While the document prints, the window stays free: its page answers,
    // it takes input and nothing counts as busy.
    ASSERT_TRUE(spinUntil([&] { return !printFolders().empty() || Exporter::running() == 0; }));
    EXPECT_EQ(pageCall(*win, "return 6 * 7;"), json(42));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(win->web())));
    EXPECT_FALSE(busy::any());
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }));
    settle(*win);
    EXPECT_TRUE(alertBodies().empty());
    expectCleanEnd();
    EXPECT_EQ(pageCall(*win, "return window.__o;"),
              json({{"paper", "letter"}, {"header", true}, {"footer", true}, {"h1break", false}, {"hrbreak", false}}));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Report.pdf"});

    PdfFile pdf(dest);
    ASSERT_TRUE(pdf.ok()) << readOr(dest).substr(0, 20);
    ASSERT_EQ(pdf.pages(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pdf.size(i), std::make_pair(612.0, 792.0));
        EXPECT_EQ(pdf.footer(i), std::to_string(i + 1));
        EXPECT_EQ(pdf.header(i), i == 0 ? "" : "Alpha");
    }
    EXPECT_EQ(pdf.title(), "Alpha");
    EXPECT_EQ(pdf.creator(), "noravi");
    const auto outline = pdf.outline();
    ASSERT_EQ(outline.size(), 3u);
    const std::tuple<std::string, int, int> expected[] = {{"Alpha", 0, 1}, {"Beta", 1, 2}, {"Gamma", 2, 3}};
    for (size_t i = 0; i < outline.size(); ++i) {
        SCOPED_TRACE(outline[i].label);
        EXPECT_EQ(std::make_tuple(outline[i].label, outline[i].depth, outline[i].page), expected[i]);
        // Near the top of the text, within the 62-point margin and the heading.
        EXPECT_GT(outline[i].top, 792 - 62 - 40);
        EXPECT_LE(outline[i].top, 792);
    }
    // Every link of the text, on the words that carry it.
    const auto links = pdf.links();
    ASSERT_EQ(links.size(), 4u) << testing::PrintToString(links);
    auto link = [&](const std::string& words) {
        // The reader's tool takes the comma after a link's words along.
        for (const auto& l : links)
            if (l.words.rfind(words, 0) == 0)
                return l;
        ADD_FAILURE() << "no link on " << words << " in " << testing::PrintToString(links);
        return PdfFile::Link{};
    };
    EXPECT_EQ(link("Gamma").toPage, 3);
    EXPECT_EQ(link("the site").uri, "https://example.com/alpha");
    EXPECT_EQ(link("1").toPage, 3);  // the note, after the last page's text
    EXPECT_EQ(link("↩").toPage, 1);  // and back to its reference
    EXPECT_EQ(link("Gamma").page, 1);
    EXPECT_EQ(link("↩").page, 3);
}

TEST_F(PdfExportRun, A4WithPageNumbersOnlyAndTheFileNameAsTitle) {
    pageAnswers("preparePrint", "return {text: 'One page.', env: {}};");
    win->path = tmp / "Plain notes.md";
    const std::string dest = tmp / "Plain.pdf";
    exportPdf(dest, {"Letter", false, true, false, false});
    EXPECT_TRUE(alertBodies().empty());
    expectCleanEnd();
    PdfFile pdf(dest);
    ASSERT_TRUE(pdf.ok());
    ASSERT_EQ(pdf.pages(), 1);
    // A4; the web engine gives its pages whole points.
    EXPECT_NEAR(pdf.size(0).first, 595.28, 0.5);
    EXPECT_NEAR(pdf.size(0).second, 841.89, 0.5);
    EXPECT_EQ(pdf.footer(0), "1");
    EXPECT_EQ(pdf.title(), "Plain notes");
    EXPECT_TRUE(pdf.outline().empty());
    EXPECT_TRUE(pdf.links().empty());
}

TEST_F(PdfExportRun, FailuresShowOneAlertAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::string body;
        std::string dest;
        std::string alert;
    };
    // What the page failed to give is said, not the folder.
    const std::string page = "Couldn't export the PDF: the editor could not prepare the document.";
    const Case cases[] = {
        {"the page answers 42", "return 42;", tmp / "Kept.pdf", page},
        {"the page throws", "throw new Error('no print');", tmp / "Kept.pdf", page},
        {"the destination folder is missing", kThreePages, tmp / "no-such-folder/Report.pdf",
         "Couldn't export the PDF: “Report.pdf” could not be written. Its folder no longer exists."},
        {"the rest of the text never comes",
         "oq.printText = async () => { throw new Error('gone'); }; return {text: 'One', id: 1, pieces: 2, env: {}};",
         tmp / "Kept.pdf", page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(tmp / "Kept.pdf", "earlier"));
        pageAnswers("preparePrint", c.body);
        ASSERT_TRUE(pageCall(*win, "window.__calls.length = 0; return true;"));
        Exporter::run(c.dest, exporter, win, "pdf", {});
        ASSERT_TRUE(spinUntil([&] { return !alertBodies().empty(); }));
        settle(*win);
        EXPECT_EQ(alertBodies(), std::vector<std::string>{c.alert});
        EXPECT_EQ(readOr(tmp / "Kept.pdf"), "earlier");
        EXPECT_FALSE(FS::exists(tmp / "no-such-folder"));
        expectCleanEnd();
        closeAlerts();
    }
}

// The export's indicator on the window, when it is shown.
GtkWidget* indicator(DocWin& win) {
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(win.overlay())); c; c = gtk_widget_get_next_sibling(c))
        if (g_strcmp0(gtk_widget_get_name(c), "export-progress") == 0 && gtk_widget_get_visible(c))
            return c;
    return nullptr;
}

GtkWidget* named(GtkWidget* in, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(in), name) == 0)
        return in;
    for (GtkWidget* c = gtk_widget_get_first_child(in); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = named(c, name))
            return found;
    return nullptr;
}

// 1,200 printed pages, a heading on each.
constexpr const char* kLong = R"(
    let text = '';
    for (let i = 0; i < 1200; i++)
      text += (i ? '\n\n<!-- pagebreak -->\n\n' : '') + `## Part ${i}\n\nText of part ${i}, long enough to be a line of print.`;
    return {text, env: {}};
)";

TEST_F(PdfExportRun, ALongDocumentPrintsWithTheWindowFreeAndItsProgressShown) {
    pageAnswers("preparePrint", kLong);
    const std::string dest = tmp / "Long.pdf";
    Exporter::run(dest, exporter, win, "pdf", {});
    ASSERT_TRUE(spinUntil([&] { return indicator(*win) || Exporter::running() == 0; }, 300s));
    // The page answers while the document prints.
    EXPECT_GT(Exporter::running(), 0u);
    EXPECT_EQ(pageCall(*win, "return 6 * 7;"), json(42));
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }, 300s));
    EXPECT_FALSE(indicator(*win));
    settle(*win);
    EXPECT_TRUE(alertBodies().empty());
    expectCleanEnd();
    PdfFile pdf(dest);
    ASSERT_EQ(pdf.pages(), 1200);
    EXPECT_EQ(pdf.footer(1199), "1200");
    const auto outline = pdf.outline();
    ASSERT_EQ(outline.size(), 1200u);
    EXPECT_EQ(outline[1199].label, "Part 1199");
    EXPECT_EQ(outline[1199].page, 1200);
}

TEST_F(PdfExportRun, CancelOnTheIndicatorEndsTheExportAndLeavesNothing) {
    pageAnswers("preparePrint", kLong);
    const std::string dest = tmp / "Long.pdf";
    Exporter::run(dest, exporter, win, "pdf", {});
    ASSERT_TRUE(spinUntil([&] { return indicator(*win) || Exporter::running() == 0; }, 300s));
    ASSERT_TRUE(indicator(*win)) << "the export ended before its indicator showed";
    GtkWidget* cancel = named(indicator(*win), "export-cancel");
    ASSERT_TRUE(cancel);
    // A real click on the button, through the X server.
    ASSERT_TRUE(clickOnScreen(cancel, gtk_widget_get_width(cancel) / 2.0, gtk_widget_get_height(cancel) / 2.0));
    // Called off: the print view is gone with its folder, no file and no
    // alert.
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }));
    EXPECT_EQ(printFolders(), before);
    EXPECT_FALSE(indicator(*win));
    settle(*win);
    EXPECT_FALSE(FS::exists(dest));
    EXPECT_TRUE(alertBodies().empty());
    // The next export runs as usual.
    pageAnswers("preparePrint", "return {text: 'Again.', env: {}};");
    exportPdf(tmp / "Again.pdf", {});
    EXPECT_EQ(PdfFile(tmp / "Again.pdf").pages(), 1);
}

TEST_F(PdfExportRun, AQuitWaitsForTheRunningExportOrCallsItOff) {
    pageAnswers("preparePrint", kThreePages);
    const std::string dest = tmp / "Report.pdf";
    Exporter::run(dest, exporter, win, "pdf", {});
    ASSERT_EQ(Exporter::running(), 1u);
    bool goesOn = false;
    Exporter::finishRunning(300, [&] { goesOn = true; });
    EXPECT_FALSE(goesOn);
    ASSERT_TRUE(spinUntil([&] { return goesOn; }, 300s));
    // The quit went on once the file was whole and the print folder gone.
    EXPECT_EQ(PdfFile(dest).pages(), 3);
    EXPECT_EQ(Exporter::running(), 0u);
    EXPECT_EQ(printFolders(), before);

    // Past its time, the export is called off: no file, no folder, no alert.
    const std::string late = tmp / "Late.pdf";
    Exporter::run(late, exporter, win, "pdf", {});
    ASSERT_TRUE(spinUntil([&] { return printFolders() != before; }));
    goesOn = false;
    Exporter::finishRunning(0, [&] { goesOn = true; });
    ASSERT_TRUE(spinUntil([&] { return goesOn; }));
    EXPECT_EQ(printFolders(), before);
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }, 300s));
    settle(*win);
    EXPECT_FALSE(FS::exists(late));
    EXPECT_EQ(printFolders(), before);
    EXPECT_TRUE(alertBodies().empty());
}

// ---- Long image --------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::uint32_t corner = 0;  // 0xRRGGBB of the top-left pixel
    std::uint32_t bottom = 0;  // and of the bottom-left one
};

std::optional<Picture> readPNG(const std::string& path) {
    platform::CairoSurfacePtr s(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    Picture p{cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get())};
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    p.corner = *reinterpret_cast<const std::uint32_t*>(data) & 0xffffff;
    p.bottom = *reinterpret_cast<const std::uint32_t*>(data + (p.height - 1) * cairo_image_surface_get_stride(s.get())) &
               0xffffff;
    return p;
}

// The resolution a PNG file records, in pixels per metre (0 when none).
std::uint32_t pixelsPerMetre(const std::string& png) {
    const auto at = png.find("pHYs");
    if (at == std::string::npos || at + 8 > png.size())
        return 0;
    std::uint32_t v = 0;
    for (int i = 4; i < 8; ++i)
        v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
}

std::string htmlAnswer(const std::string& rootStyle, const std::string& body) {
    return "return {text: " +
           json("<!doctype html><html style=\"" + rootStyle + "\"><head><!--OQ-KATEX--></head><body style=\"margin:0\">" +
                body + "</body></html>")
               .dump() +
           "};";
}

class ImageExportRun : public ExportRun {
protected:
    // The image of the page's answer; a question whether to draw a picture
    // too small to read is answered `drawAnyway`.
    std::optional<Picture> exportImage(const std::string& answer, const char* drawAnyway = "image") {
        pageAnswers("exportHTML", answer);
        const std::string dest = tmp / "Long.png";
        std::filesystem::remove(dest);
        Exporter::run(dest, exporter, win, "png", {});
        if (!spinUntil([&] {
                respondToAlert(drawAnyway);
                return PngExport::running() == 0 && (FS::exists(dest) || !alertBodies().empty());
            }, 300s))
            return std::nullopt;
        return readPNG(dest);
    }
};

TEST_F(ImageExportRun, SizeAndBackgroundFollowTheDocumentAtAnyLength) {
    struct Case {
        const char* what;
        std::string rootStyle;
        int tall;  // CSS pixels of content; from 1000 on the last 50 are a dark red band
        Picture expected;
    };
    const Case cases[] = {
        // The content at twice the size (at least 100 CSS pixels), not the
        // view's height, on the page's colour.
        {"a short document", "background: rgb(250, 249, 246)", 10, {1720, 200, 0xfaf9f6, 0xfaf9f6}},
        {"a transparent page is white", "background: transparent", 1200, {1720, 2400, 0xffffff, 0xc80000}},
        // Within 30,000 pixels: at 1.5, 0.75 and 0.3 times the size, whole
        // to the last row.
        {"a tall document", "background: rgb(10, 20, 30)", 20000, {1290, 30000, 0x0a141e, 0xc80000}},
        {"a document taller than 30,000", "background: rgb(10, 20, 30)", 40000, {645, 30000, 0x0a141e, 0xc80000}},
        {"a very long document", "background: white", 100000, {258, 30000, 0xffffff, 0xc80000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body =
            c.tall < 1000 ? "<div style=\"height: " + std::to_string(c.tall) + "px\"></div>"
                          : "<div style=\"height: " + std::to_string(c.tall - 50) +
                                "px\"></div><div style=\"height: 50px; background: rgb(200, 0, 0)\"></div>";
        auto p = exportImage(htmlAnswer(c.rootStyle, body));
        ASSERT_TRUE(p) << (alertBodies().empty() ? "" : alertBodies()[0]);
        EXPECT_EQ(std::make_tuple(p->width, p->height, p->corner, p->bottom),
                  std::make_tuple(c.expected.width, c.expected.height, c.expected.corner, c.expected.bottom));
        EXPECT_TRUE(alertBodies().empty());
        EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"Long.png"});
    }
    EXPECT_EQ(pageCall(*win, "return window.__o;"), json({{"width", 860}, {"pad", 64}}));
    // The file says how large it is meant to be shown: 72 pixels per inch
    // for each pixel per CSS pixel (258 of 860: 0.3, 21.6 per inch).
    EXPECT_EQ(pixelsPerMetre(readOr(tmp / "Long.png")), 850u);
}

// A picture whose text would be too small to read (under 10 pixels: the
// page's 17-pixel text drawn at less than 10/17) is asked about before
// anything is drawn; one just readable is not.
TEST_F(ImageExportRun, APictureTooSmallToReadIsAskedAboutBeforeItIsDrawn) {
    auto tall = [](int px) { return htmlAnswer("", "<div style=\"height: " + std::to_string(px) + "px\"></div>"); };
    // 50,000 CSS pixels: 516 of 860 wide, the text 10.2 pixels high.
    auto p = exportImage(tall(50000), "none");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 516);
    EXPECT_TRUE(alertBodies().empty());

    pageAnswers("exportHTML", tall(100000));
    const std::string dest = tmp / "Long.png";
    ASSERT_TRUE(writeFile(dest, "earlier"));
    Exporter::run(dest, exporter, win, "png", {});
    ASSERT_TRUE(spinUntil([&] { return !alertHeadings().empty(); }, 300s));
    EXPECT_EQ(alertHeadings(), std::vector<std::string>{"The image would be too small to read"});
    EXPECT_EQ(alertBodies(),
              std::vector<std::string>{"The document is too long for one picture that can be read: at 30,000 pixels "
                                       "tall, the picture would be 258 pixels wide, with its text about 5.1 pixels "
                                       "high. A PDF keeps every page readable."});
    EXPECT_EQ(readOr(dest), "earlier");
    // Cancelled: nothing written, nothing more said.
    ASSERT_TRUE(respondToAlert("cancel"));
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }));
    settle(*win);
    EXPECT_TRUE(alertBodies().empty());
    EXPECT_EQ(readOr(dest), "earlier");

    // The PDF it offers: the PDF's sheet comes up, and no picture is made.
    Exporter::run(dest, exporter, win, "png", {});
    bool answered = false;
    ASSERT_TRUE(spinUntil([&] { return answered = answered || respondToAlert("pdf"); }, 300s));
    ASSERT_TRUE(spinUntil([&] { return exporter->sheet() != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(exporter->sheet()), "Export PDF");
    gtk_widget_activate_action(GTK_WIDGET(exporter->sheet()), "sheet.cancel", nullptr);
    ASSERT_TRUE(spinUntil([&] { return Exporter::running() == 0; }));
    EXPECT_EQ(readOr(dest), "earlier");
}

TEST_F(ImageExportRun, FailuresShowOneAlertAndKeepTheEarlierFile) {
    const std::string dest = tmp / "Kept.png";
    ASSERT_TRUE(writeFile(dest, "earlier"));
    pageAnswers("exportHTML", "throw new Error('no html');");
    Exporter::run(dest, exporter, win, "png", {});
    ASSERT_TRUE(spinUntil([&] { return !alertBodies().empty(); }));
    // The page gave no HTML: the alert says that, not the folder.
    EXPECT_EQ(alertBodies(),
              std::vector<std::string>{"Couldn't export the image: the editor could not prepare the document."});
    EXPECT_EQ(readOr(dest), "earlier");
    closeAlerts();

    pageAnswers("exportHTML", htmlAnswer("", "<p>x</p>"));
    Exporter::run(tmp / "no-such-folder/x.png", exporter, win, "png", {});
    ASSERT_TRUE(spinUntil([&] { return !alertBodies().empty(); }));
    EXPECT_EQ(PngExport::running(), 0u);
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"Kept.png"});
}

// ---- The sheet ---------------------------------------------------------------

class ExportSheetFlow : public ExportRun {
protected:
    void SetUp() override {
        ExportRun::SetUp();
        exporter->savePanel = [this](const Exporter::SaveRequest& r, Exporter::SaveAnswer answer) {
            asked.push_back(r);
            answer(panelAnswer);
        };
    }
    void activate(const char* action) {
        ASSERT_TRUE(exporter->sheet());
        gtk_widget_activate_action(GTK_WIDGET(exporter->sheet()), action, nullptr);
    }

    std::vector<Exporter::SaveRequest> asked;
    std::optional<std::string> panelAnswer;
};

TEST_F(ExportSheetFlow, CancelStoresNothingAndASecondPresentDoesNothing) {
    app.ud().set("exportOpts", json({{"paper", "legal"}}));
    exporter->present("docx", *win);
    GtkWindow* sheet = exporter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(busy::any());
    EXPECT_EQ(gtk_window_get_transient_for(sheet), win->host()->window());
    exporter->present("html", *win);
    EXPECT_EQ(exporter->sheet(), sheet);
    activate("sheet.cancel");
    EXPECT_FALSE(exporter->sheet());
    spinUntil([] { return !busy::any(); }, 5s);
    EXPECT_FALSE(busy::any());
    EXPECT_EQ(app.ud().get("exportOpts"), json({{"paper", "legal"}}));
    EXPECT_TRUE(asked.empty());
    // Kinds this program cannot make show no sheet.
    exporter->present("rtf", *win);
    EXPECT_FALSE(exporter->sheet());
}

TEST_F(ExportSheetFlow, ExportStoresTheOptionsAndOffersTheDocumentName) {
    app.ud().set("exportOpts", json({{"paper", "legal"}, {"footer", "yes"}}));
    win->path = tmp / "Report.final.md";
    pageAnswers("exportHTML", "return {text: '<p>done</p>'};");
    panelAnswer = tmp / "Out.html";
    exporter->present("html", *win);
    activate("sheet.export");
    EXPECT_FALSE(exporter->sheet());
    // Unchanged options are written back as they were read.
    EXPECT_EQ(app.ud().get("exportOpts"),
              json({{"paper", "legal"}, {"header", false}, {"footer", true}, {"h1break", false}, {"hrbreak", false}}));
    ASSERT_TRUE(spinUntil([&] { return readOr(tmp / "Out.html") == "<p>done</p>"; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "html");
    EXPECT_EQ(asked[0].name, "Report.final.html");
    EXPECT_EQ(asked[0].folder, tmp.path());
    EXPECT_EQ(asked[0].parent, win->host()->window());

    // A name that is not UTF-8 is offered as the desktop shows it.
    win->path = tmp / "caf\xe9.md";
    EXPECT_EQ(Exporter::saveRequest("pdf", *win).name, "caf\xef\xbf\xbd.pdf");

    win->path.reset();
    EXPECT_EQ(Exporter::saveRequest("docx", *win).name, "Untitled.docx");
    EXPECT_FALSE(Exporter::saveRequest("docx", *win).folder);
}

TEST_F(ExportSheetFlow, CancelledPanelWritesNothing) {
    pageAnswers("exportDocx", "return {text: 'UEsDBA=='};");
    exporter->present("docx", *win);
    activate("sheet.export");
    ASSERT_TRUE(spinUntil([&] { return !asked.empty(); }));
    settle(*win);
    EXPECT_EQ(pageCall(*win, "return window.__o === undefined;"), json(true));
    EXPECT_TRUE(alertBodies().empty());
}

TEST_F(ExportSheetFlow, ThePdfSheetEditsHeaderFooterAndBreaksTheImageSheetNothing) {
    exporter->present("png", *win);
    ASSERT_TRUE(exporter->sheet());
    EXPECT_TRUE(widgetsOf(GTK_WIDGET(exporter->sheet()), "GtkSwitch").empty());
    EXPECT_STREQ(gtk_window_get_title(exporter->sheet()), "Export Image");
    activate("sheet.cancel");

    app.ud().set("exportOpts", json({{"footer", false}}));
    exporter->present("pdf", *win);
    ASSERT_TRUE(exporter->sheet());
    EXPECT_STREQ(gtk_window_get_title(exporter->sheet()), "Export PDF");
    // Title in header, page numbers, H1 breaks, rule breaks: as stored.
    auto switches = widgetsOf(GTK_WIDGET(exporter->sheet()), "GtkSwitch");
    ASSERT_EQ(switches.size(), 4u);
    std::string states;
    for (GtkWidget* w : switches)
        states += gtk_switch_get_active(GTK_SWITCH(w)) ? '1' : '0';
    EXPECT_EQ(states, "0000");
    for (GtkWidget* w : switches)
        gtk_switch_set_active(GTK_SWITCH(w), TRUE);
    activate("sheet.export");
    EXPECT_EQ(app.ud().get("exportOpts"),
              json({{"paper", "a4"}, {"header", true}, {"footer", true}, {"h1break", true}, {"hrbreak", true}}));
    ASSERT_TRUE(spinUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked[0].kind, "pdf");
}

}  // namespace
