// The export run through a real window on the bridge test page: the page's
// export functions are replaced by the test, so what the native side makes
// of each answer shows in the written file and in the alerts.
#include "export/exporter.h"
#include "tests/support/alerts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pages.h"
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "window/asset_bundle.h"
#include "window/busy.h"
#include "window/host_window.h"

#include <adwaita.h>
#include <gtest/gtest.h>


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
    pageAnswers("exportDocx", "return " + json(AssetBundle::base64Encode(bytes)).dump() + ";");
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
        bool traced;  // a "DOCX failed:" line
    };
    const Case cases[] = {
        {"not base64", "return 'UEsDBA==!!';", false},
        {"base64 with a line break", "return 'UEsD\\nBA==';", false},
        {"not a string", "return {docx: 'UEsDBA=='};", false},
        {"page error", "throw new Error('no docx here');", true},
    };
    const std::string dest = tmp / "Kept.docx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(dest, "earlier"));
        pageAnswers("exportDocx", c.body);
        StdoutCapture out;
        exportTo(dest, "docx");
        EXPECT_EQ(readOr(dest), "earlier");
        EXPECT_EQ(alertBodies(), std::vector<std::string>{
                                     "Couldn't export the Word document. Check that the destination folder is writable."});
        EXPECT_EQ(out.text().find("DOCX failed: ") != std::string::npos, c.traced) << out.text();
        if (c.traced) {
            EXPECT_NE(out.text().find("no docx here"), std::string::npos) << out.text();
        }
        closeAlerts();
    }
}

TEST_F(ExportRun, HtmlGetsTheStyleSheetAtEachMarkerWithWoff2FontsOnly) {
    pageAnswers("exportHTML",
                "return {html: '<html><head><!--OQ-KATEX--></head><body><p>x</p><!--OQ-KATEX--></body></html>'};");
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

TEST_F(ExportRun, HtmlInlinesThePicturesTheWindowMayReadOnly) {
    TempDir outside;
    const std::string mine = tmp / "assets/dot.png";
    const std::string theirs = outside / "secret.png";
    ASSERT_TRUE(writeFile(mine, "PNG-mine"));
    ASSERT_TRUE(writeFile(theirs, "PNG-theirs"));
    pageAnswers("exportHTML", "return {html: " +
                                  json("<p><img src=\"file://" + mine + "\"><img src=\"file://" + theirs + "\"></p>")
                                      .dump() +
                                  "};");
    const std::string dest = tmp / "Pictures.html";
    exportTo(dest, "html");
    EXPECT_EQ(readOr(dest), "<p><img src=\"data:image/png;base64," + AssetBundle::base64Encode("PNG-mine") +
                                "\"><img src=\"file://" + theirs + "\"></p>");
}

TEST_F(ExportRun, HtmlWithoutTextOrUnwritableFails) {
    const std::pair<const char*, std::string> cases[] = {
        {"no html member", "return {text: '<p>'};"},
        {"page error", "throw new Error('x');"},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        pageAnswers("exportHTML", body);
        exportTo(tmp / "None.html", "html");
        EXPECT_EQ(alertBodies(), std::vector<std::string>{
                                     "Couldn't export the HTML. Check that the destination folder is writable."});
        EXPECT_EQ(readOr(tmp / "None.html"), "<missing>");
        closeAlerts();
    }
    pageAnswers("exportHTML", "return {html: '<p>'};");
    exportTo(tmp / "no-such-folder/x.html", "html");
    EXPECT_EQ(alertBodies().size(), 1u);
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
    // Kinds this program cannot make yet show no sheet.
    exporter->present("pdf", *win);
    EXPECT_FALSE(exporter->sheet());
}

TEST_F(ExportSheetFlow, ExportStoresTheOptionsAndOffersTheDocumentName) {
    app.ud().set("exportOpts", json({{"paper", "legal"}, {"footer", "yes"}}));
    win->path = tmp / "Report.final.md";
    pageAnswers("exportHTML", "return {html: '<p>done</p>'};");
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

    win->path.reset();
    EXPECT_EQ(Exporter::saveRequest("docx", *win).name, "Untitled.docx");
    EXPECT_FALSE(Exporter::saveRequest("docx", *win).folder);
}

TEST_F(ExportSheetFlow, CancelledPanelWritesNothing) {
    pageAnswers("exportDocx", "return 'UEsDBA==';");
    exporter->present("docx", *win);
    activate("sheet.export");
    ASSERT_TRUE(spinUntil([&] { return !asked.empty(); }));
    settle(*win);
    EXPECT_EQ(pageCall(*win, "return window.__o === undefined;"), json(true));
    EXPECT_TRUE(alertBodies().empty());
}

}  // namespace
