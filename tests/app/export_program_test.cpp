// The real program with its editor page on a desktop of its own: the export
// menu actions, activated as a menu item or another process activates them,
// show the options sheet, Return confirms it, and Return in the save panel
// takes the offered name in the document's folder. The Word file is a
// package with the document's text; the HTML file references nothing outside
// itself, and Chromium shows it with its math typeset and asks no one for
// anything the document names. The PDF (its menu key) and the long image
// (the menu walked with the keyboard from F10) come out of the web engine
// with their header, page numbers, outline and background. A long
// manuscript exports while its window takes keys, also the keys that ask
// for the next export, which waits its turn; a picture too small to read
// is asked about first; an SVG picture reaches Word; a document whose name
// is not UTF-8 is offered under the name the desktop shows.
#include "tests/support/desktop_session.h"
#include "tests/support/pdf_read.h"
#include "tests/support/temp_dir.h"
#include "platform/cairo_ptr.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <tuple>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using testsupport::DesktopSession;
using testsupport::ProgramRun;
using testsupport::waitUntil;

std::string slurp(const std::string& path) {
    std::string out;
    testsupport::readFile(path, out);
    return out;
}


// Deadlines for a stuck run on a slow sanitizer build, not speed goals.
constexpr double kStart = 120;
constexpr double kSettle = 60;

// The targets after `key` (`src="`, `url(`...) up to `end`.
void targetsAfter(const std::string& text, const std::string& key, char end, std::vector<std::string>& out) {
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos;) {
        at += key.size();
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos)
            stop = text.size();
        std::string target = text.substr(at, stop - at);
        if (!target.empty() && (target[0] == '\'' || target[0] == '"'))
            target.erase(0, 1);
        out.push_back(target);
    }
}

// The references of an HTML text that would be fetched when it is shown:
// src and href attributes and CSS url() values that are neither data URLs
// nor links inside the document.
std::vector<std::string> outsideReferences(const std::string& html) {
    std::vector<std::string> all, out;
    targetsAfter(html, "src=\"", '"', all);
    targetsAfter(html, "href=\"", '"', all);
    targetsAfter(html, "url(", ')', all);
    for (const auto& target : all)
        if (target.rfind("data:", 0) != 0 && target.rfind("#", 0) != 0)
            out.push_back(target);
    return out;
}

class ExportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(testsupport::writeFile(temp + "/.keep", ""));
    }

    std::vector<std::string> env() {
        std::vector<std::string> extra = {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support", "TMPDIR=" + temp};
        extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
        return desktop.environment(home, extra);
    }
    std::vector<std::string> extraEnv;  // further variables for the program

    // Starts the program on the writing folder (and `docs`) and waits until
    // its window shows `title`, the document's first heading, which the page
    // reports once it has the document.
    std::unique_ptr<ProgramRun> start(const std::string& title, const std::vector<std::string>& docs = {}) {
        std::vector<std::string> argv = {testsupport::builtProgram("app/noravi"), "--folder", folder};
        argv.insert(argv.end(), docs.begin(), docs.end());
        auto run = std::make_unique<ProgramRun>(argv, env(), base.path());
        if (x({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, kStart) != 0) {
            for (const auto& line : run->lines())
                std::cerr << "noravi: " << line.text << "\n";
            return nullptr;
        }
        return run;
    }

    // Brings the window named by `title` (a pattern) to the front once it is
    // shown. xdotool ends at the first X error, which a window closing while
    // it walks the window tree raises (the sheet goes as the save panel
    // comes up): it looks again until the window is there or time is up.
    bool activate(const std::string& title) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSettle);
        do {
            if (x({"xdotool", "search", "--onlyvisible", "--name", title, "windowactivate", "--sync"}) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    int x(const std::vector<std::string>& argv, double seconds = 30) {
        return testsupport::runIn(argv, env(), seconds);
    }

    // The export action of the menu; then Return in the sheet and Return in
    // the save panel, each once its window is up and has the keyboard.
    void exportFromMenu(const std::string& action, const std::string& sheetTitle) {
        ASSERT_EQ(x({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                     "/page/noravi/Noravi", "--method", "org.gtk.Actions.Activate", action, "[]", "{}"}),
                  0);
        confirm(sheetTitle);
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait(kStart));
    }

    // A question on the session bus, which the program answers from its
    // main loop once what came before is handled: a window it brought to the
    // front has taken the keyboard by then.
    void roundTrip() {
        x({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
           "--method", "org.gtk.Actions.List"});
    }

    // The sheet and then the save panel: Return in each, once it is up and
    // has the keyboard.
    void confirm(const std::string& sheetTitle) {
        ASSERT_TRUE(activate("^" + sheetTitle + "$")) << "no sheet";
        roundTrip();
        x({"xdotool", "key", "--clearmodifiers", "Return"});
        ASSERT_TRUE(activate("^Export$"))
            << "no save panel; the sheet is "
            << (x({"xdotool", "search", "--onlyvisible", "--name", "^" + sheetTitle + "$"}) == 0 ? "still up"
                                                                                                 : "gone");
        roundTrip();
        x({"xdotool", "key", "--clearmodifiers", "Return"});
    }

    std::unique_ptr<ProgramRun> printingManuscript(const std::string& text);

    // The name of the window that has the keyboard ("" for one without).
    std::optional<std::string> activeName() {
        const std::string out = base / "active.txt";
        if (x({"sh", "-c", "xdotool getactivewindow getwindowname > '" + out + "'"}) != 0)
            return std::nullopt;
        std::string name = slurp(out);
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
    }

    void keys(const std::vector<std::string>& names) {
        for (const auto& k : names) {
            x({"xdotool", "key", "--clearmodifiers", k});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    testsupport::TempDir base;
    std::string home = base / "home";
    std::string temp = base / "tmp";
    std::string folder = base / "w";
    DesktopSession desktop{true};
};



// A document with the constructs a reader sees: headings, a list, a table,
// math inline and as a block, a footnote and a picture beside it.
constexpr const char* kFixture =
    "# Field notes\n\n"
    "Some **bold** and *italic* text with a footnote.[^1]\n\n"
    "- first\n- second\n\n"
    "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "Inline math $e^{i\\pi} + 1 = 0$ and a block:\n\n"
    "$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n"
    "![dot](assets/dot.png)\n\n"
    "[^1]: The footnote.\n";

// A 2 x 2 red PNG.
const std::string kDot(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02"
    "\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0"
    "\x00\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60\x82",
    73);

TEST_F(ExportProgram, EveryConstructExportsAsWordAndAsHtmlThatRendersOnItsOwn) {
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, kFixture));
    ASSERT_TRUE(testsupport::writeFile(folder + "/assets/dot.png", kDot));
    auto run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";

    const std::string docx = folder + "/Field notes.docx";
    exportFromMenu("exportWord", "Export Word Document");
    ASSERT_TRUE(waitUntil([&] { return slurp(docx).rfind("PK\x03\x04", 0) == 0; }, kSettle)) << "no Word file";
    const std::string xml = base / "document.xml";
    ASSERT_EQ(x({"sh", "-c", "unzip -p '" + docx + "' word/document.xml > '" + xml + "'"}), 0);
    EXPECT_NE(slurp(xml).find("Field notes"), std::string::npos);
    EXPECT_NE(slurp(xml).find("second"), std::string::npos);

    const std::string html = folder + "/Field notes.html";
    exportFromMenu("exportHTML", "Export HTML");
    ASSERT_TRUE(waitUntil([&] { return slurp(html).find("</html>") != std::string::npos; }, kSettle))
        << "no HTML file";
    const std::string text = slurp(html);
    EXPECT_EQ(outsideReferences(text), std::vector<std::string>{});
    EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos);
    EXPECT_NE(text.find("data:font/woff2;base64,"), std::string::npos);
    quit(*run);

    if (x({"sh", "-c", "command -v chromium"}) != 0)
        GTEST_SKIP() << "chromium is not installed";
    // Chromium shows the file on its own and logs every request it makes;
    // an empty page beside it shows what Chromium asks for by itself. Its
    // own services ask at times of their own, in one run and not the other
    // on a busy machine: those few hosts count as its own whenever they
    // show.
    const std::string shot = base / "field-notes.png";
    const std::string dom = base / "dom.html";
    const std::string empty = folder + "/empty.html";
    ASSERT_TRUE(testsupport::writeFile(empty, "<html><body></body></html>"));
    const std::string chromium = "chromium --headless --no-sandbox --disable-gpu --user-data-dir='" +
                                 base / "chromium" + "' --window-size=900,1400 ";
    auto requests = [&](const std::string& page, const std::string& extra) {
        const std::string netlog = base / "net.json";
        EXPECT_EQ(x({"sh", "-c", chromium + "--log-net-log='" + netlog + "' " + extra + " 'file://" + page +
                                     "' >/dev/null 2>&1"},
                    kSettle),
                  0);
        std::vector<std::string> urls, hosts;
        targetsAfter(slurp(netlog), "\"url\":\"", '"', urls);
        for (const auto& u : urls)
            if (u.rfind("data:", 0) != 0 && u.rfind("file://" + folder, 0) != 0)
                hosts.push_back(u.substr(0, u.find('/', u.find("//") + 2)));
        return hosts;
    };
    std::vector<std::string> own = requests(empty, "--screenshot='" + base / "empty.png" + "'");
    for (const char* service : {"https://optimizationguide-pa.googleapis.com", "https://content-autofill.googleapis.com",
                                "https://update.googleapis.com", "http://update.googleapis.com",
                                "http://clients2.google.com", "https://accounts.google.com", "https://redirector.gvt1.com"})
        own.push_back(service);
    for (const auto& host : requests(html, "--screenshot='" + shot + "'"))
        EXPECT_NE(std::find(own.begin(), own.end(), host), own.end()) << host;
    ASSERT_EQ(x({"sh", "-c", chromium + "--dump-dom 'file://" + html + "' > '" + dom + "' 2>/dev/null"}, kSettle), 0);
    EXPECT_GT(slurp(shot).size(), 1000u);
    // Math is typeset: KaTeX's markup for the block formula.
    EXPECT_NE(slurp(dom).find("class=\"katex-display\""), std::string::npos);
    if (const char* keep = std::getenv("NORAVI_KEEP_SCREENSHOT"))
        x({"cp", shot, keep});
}

// The export options the sheet keeps, as the program stores them.
void keepExportOptions(const std::string& home, bool hrbreak) {
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       std::string(R"({"exportOpts":{"paper":"a4","header":false,"footer":true,"h1break":false,"hrbreak":)") +
                                           (hrbreak ? "true" : "false") + "}}"));
}

// Three printed pages: the fixture's constructs, then enough text that the
// second heading starts page 2 and the third stands on page 3.
std::string threePages() {
    std::string doc = kFixture;
    doc.insert(doc.find("Some **bold**"), "The Details section comes later.\n\n");
    doc.erase(doc.find("[^1]: The footnote."));
    for (int i = 0; i < 12; ++i)
        doc += "Paragraph " + std::to_string(i) +
               " of the opening part, long enough to fill lines of print with ordinary words that wrap around the "
               "column several times over.\n\n";
    doc += "## Details\n\n";
    for (int i = 0; i < 14; ++i)
        doc += "Detail paragraph " + std::to_string(i) +
               ", which continues the notes with more words so that the printed document runs onto a third page.\n\n";
    return doc + "### Deep part\n\nA short closing section.\n\n[^1]: The footnote.\n";
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The folders PDF prints are made in, in dir.
std::vector<std::string> printFolders(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& n : names(dir))
        if (n.rfind("noravi-print-", 0) == 0)
            out.push_back(n);
    return out;
}

TEST_F(ExportProgram, PdfFromItsMenuKeyAndTheLongImageFromTheMenuWalkedByKeys) {
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, threePages()));
    ASSERT_TRUE(testsupport::writeFile(folder + "/assets/dot.png", kDot));
    // The title in the header, as the sheet keeps it.
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       R"({"exportOpts":{"paper":"a4","header":true,"footer":true,"h1break":false,"hrbreak":false}})"));
    auto run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    ASSERT_EQ(x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Field notes", "windowactivate", "--sync"}),
              0);

    // File › Export › PDF… by its key.
    const std::string pdfPath = folder + "/Field notes.pdf";
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    ASSERT_TRUE(waitUntil([&] { return testsupport::PdfFile(pdfPath).pages() > 0; }, kSettle)) << "no PDF";
    testsupport::PdfFile pdf(pdfPath);
    ASSERT_EQ(pdf.pages(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pdf.size(i).first, 595.28, 0.5);
        EXPECT_NEAR(pdf.size(i).second, 841.89, 0.5);
        EXPECT_EQ(pdf.footer(i), std::to_string(i + 1));
        EXPECT_EQ(pdf.header(i), i == 0 ? "" : "Field notes");
    }
    EXPECT_EQ(pdf.title(), "Field notes");
    EXPECT_EQ(pdf.creator(), "noravi");
    const auto outline = pdf.outline();
    ASSERT_EQ(outline.size(), 3u);
    const std::tuple<std::string, int, int> expected[] = {{"Field notes", 0, 1}, {"Details", 1, 2}, {"Deep part", 2, 3}};
    for (size_t i = 0; i < outline.size(); ++i)
        EXPECT_EQ(std::make_tuple(outline[i].label, outline[i].depth, outline[i].page), expected[i]);
    // The body's mention of Details on page 1 is passed over; the entry
    // leads to the heading, high on page 2 (its top is 62 points down).
    EXPECT_GT(outline[1].top, 841.89 / 2);
    // Nothing is left in the temporary folder or beside the file: the
    // print's private folder goes, whatever it holds, as the export ends.
    EXPECT_TRUE(waitUntil([&] { return names(temp) == std::vector<std::string>{".keep"}; }, kSettle))
        << "left in the temporary folder: " << testing::PrintToString(names(temp));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"Field notes.md", "Field notes.pdf", "assets"}));

    // What a reader's tools see.
    const std::string info = base / "info.txt";
    ASSERT_EQ(x({"sh", "-c", "pdfinfo '" + pdfPath + "' > '" + info + "'"}), 0);
    EXPECT_NE(slurp(info).find("Title:           Field notes"), std::string::npos) << slurp(info);
    EXPECT_NE(slurp(info).find("Pages:           3"), std::string::npos) << slurp(info);
    ASSERT_EQ(x({"pdftoppm", "-f", "1", "-l", "2", "-r", "60", "-png", pdfPath, base / "page"}), 0);
    EXPECT_GT(slurp(base / "page-1.png").size(), 1000u);
    EXPECT_GT(slurp(base / "page-2.png").size(), 1000u);

    // The print layout is gone ("endprint"): the editor has the keyboard
    // again, goes to the end of the text and saves what is typed there.
    keys({"ctrl+End"});
    x({"xdotool", "type", "--delay", "60", "Printed."});
    ASSERT_TRUE(waitUntil([&] { return slurp(doc).find("Printed.") != std::string::npos; }, kSettle))
        << "the editor did not come back";
    EXPECT_EQ(slurp(doc), threePages() + "Printed.");

    // File › Export › Image… walked from F10: File is first; Export is the
    // eleventh item below it (Reopen Closed File is off in a fresh run);
    // Image is the fourth in Export.
    const std::string pngPath = folder + "/Field notes.png";
    std::vector<std::string> walk = {"F10", "Return"};
    walk.insert(walk.end(), 11, "Down");
    walk.push_back("Return");
    walk.insert(walk.end(), 4, "Down");
    walk.push_back("Return");
    keys(walk);
    confirm("Export Image");
    ASSERT_TRUE(waitUntil([&] { return slurp(pngPath).size() > 1000; }, kSettle)) << "no image";
    const std::string size = base / "size.txt";
    ASSERT_EQ(x({"sh", "-c", "identify -format '%w %h %[pixel:p{0,0}]' '" + pngPath + "' > '" + size + "'"}), 0);
    int w = 0, h = 0;
    char corner[64] = {};
    ASSERT_EQ(std::sscanf(slurp(size).c_str(), "%d %d %63s", &w, &h, corner), 3) << slurp(size);
    EXPECT_EQ(w, 1720);
    EXPECT_GT(h, 4000);
    EXPECT_LE(h, 30000);
    EXPECT_STREQ(corner, "srgb(255,255,255)");
    quit(*run);

    if (const char* keep = std::getenv("NORAVI_KEEP_EXPORTS")) {
        x({"cp", pdfPath, pngPath, base / "page-1.png", base / "page-2.png", keep});
    }
}

// Every page's text as a reader's tool sees it.
std::vector<std::string> pageTexts(const std::string& path) {
    testsupport::PdfFile pdf(path);
    std::vector<std::string> out;
    for (int i = 0; i < pdf.pages(); ++i)
        out.push_back(pdf.textIn(i, 0, pdf.size(i).second));
    return out;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ExportProgram, PdfPageBreaksMathHeadingsInTheOutlineAndAnEmptyDocument) {
    // Breaks at rules: the text's own rule breaks, the footnotes' does not;
    // a page-break line inside indented code is code.
    const std::string doc = folder + "/Energy.md";
    std::string text = "# Energy $E=mc^2$ rule\n\nEnergy is mentioned in the body first.[^1]\n\n"
                       "<!-- pagebreak -->\n\n## Later heading\n\nSecond page.\n\n"
                       "<!-- pagebreak -->\n\n## Last heading\n\nThird page.\n\n---\n\nAfter the rule.\n\n"
                       "    indented code\n    <!-- pagebreak -->\n\nThe end.\n\n[^1]: The footnote.\n";
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    ASSERT_TRUE(testsupport::writeFile(folder + "/Empty.md", ""));
    keepExportOptions(home, true);
    auto run = start("Energy", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    ASSERT_TRUE(activate("Energy"));
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    const std::string pdfPath = folder + "/Energy.pdf";
    ASSERT_TRUE(waitUntil([&] { return testsupport::PdfFile(pdfPath).pages() > 0; }, kSettle)) << "no PDF";
    const auto pages = pageTexts(pdfPath);
    EXPECT_EQ(pages.size(), 4u);
    // From the rule on, the text, its code and the notes share the last page.
    for (const char* part : {"After the rule.", "indented code", "The end.", "The footnote."})
        EXPECT_TRUE(holds(pages.back(), part)) << part << " is not on the last page: " << pages.back();
    // The outline names the math as written and leads to each heading.
    const auto outline = testsupport::PdfFile(pdfPath).outline();
    ASSERT_EQ(outline.size(), 3u);
    const std::tuple<std::string, int, int> expected[] = {
        {"Energy E=mc^2 rule", 0, 1}, {"Later heading", 1, 2}, {"Last heading", 1, 3}};
    for (size_t i = 0; i < outline.size(); ++i)
        EXPECT_EQ(std::make_tuple(outline[i].label, outline[i].depth, outline[i].page), expected[i]);
    EXPECT_GT(outline[0].top, 841.89 - 62 - 40);

    // An empty document is one blank page with its number.
    x({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
       "--method", "org.gtk.Application.Open", "['file://" + folder + "/Empty.md']", "", "{}"});
    ASSERT_TRUE(activate("^Empty"));
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    const std::string empty = folder + "/Empty.pdf";
    ASSERT_TRUE(waitUntil([&] { return testsupport::PdfFile(empty).pages() > 0 ||
                                       x({"xdotool", "search", "--onlyvisible", "--name", "^Export failed$"}) == 0; },
                          kSettle));
    testsupport::PdfFile one(empty);
    ASSERT_EQ(one.pages(), 1) << "no PDF of the empty document";
    EXPECT_EQ(one.footer(0), "1");
    quit(*run);
}

TEST_F(ExportProgram, AQuitDuringAPdfExportWaitsForItsFile) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += threePages();
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    auto run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    ASSERT_TRUE(activate("Field notes"));
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    // Once the engine prints into its private folder, the writer quits.
    auto printing = [&] { return !printFolders(temp).empty(); };
    ASSERT_TRUE(waitUntil(printing, kSettle)) << "the print never started";
    x({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(run->wait(kStart)) << "the program did not end";
    // It ended with the file whole and nothing left behind.
    testsupport::PdfFile pdf(folder + "/Field notes.pdf");
    ASSERT_GE(pdf.pages(), 24);
    EXPECT_EQ(pdf.footer(pdf.pages() - 1), std::to_string(pdf.pages()));
    EXPECT_EQ(pdf.outline().size(), 36u);
    EXPECT_EQ(names(temp), std::vector<std::string>{".keep"});
}

// A document of the folder that is not open, named ".markdown", typed as
// the export's name in the save panel and replaced there: its text goes
// into its history first, as a ".md" document's does.
TEST_F(ExportProgram, AMarkdownDocumentAnExportReplacesIsKeptInItsHistoryFirst) {
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, kFixture));
    const std::string notes = folder + "/notes.markdown";
    const std::string written = "# Notes\n\nWritten by hand, and nowhere else.\n";
    ASSERT_TRUE(testsupport::writeFile(notes, written));
    auto run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";

    ASSERT_EQ(x({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path",
                 "/page/noravi/Noravi", "--method", "org.gtk.Actions.Activate", "exportHTML", "[]", "{}"}),
              0);
    ASSERT_TRUE(activate("^Export HTML$")) << "no sheet";
    roundTrip();
    x({"xdotool", "key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(activate("^Export$")) << "no save panel";
    roundTrip();
    x({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    x({"xdotool", "type", "--delay", "40", "notes.markdown"});
    x({"xdotool", "key", "--clearmodifiers", "Return"});
    // The panel asks whether to replace the file, in a window of no name.
    ASSERT_TRUE(waitUntil([&] { return activeName() == std::string(); }, kSettle)) << "no question";
    x({"xdotool", "key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return slurp(notes).find("</html>") != std::string::npos; }, kSettle))
        << "not exported over it";

    bool kept = false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home + "/support/history", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        kept = kept || (it->is_regular_file() && slurp(it->path().string()) == written);
    EXPECT_TRUE(kept) << "its text is in no history";
    EXPECT_EQ(slurp(doc), kFixture);
    quit(*run);
}

// The program is killed while the web engine prints a PDF into its private
// folder: the next start removes what that print left, the whole document
// among it, and leaves another running program's print alone.
TEST_F(ExportProgram, WhatAKilledPdfExportLeftIsRemovedAtTheNextStart) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += threePages();
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    auto run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    ASSERT_TRUE(activate("Field notes"));
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    auto prints = [&] { return printFolders(temp); };
    ASSERT_TRUE(waitUntil([&] { return !prints().empty(); }, kSettle)) << "the print never started";
    run->signal(SIGKILL);
    ASSERT_TRUE(run->wait(kStart));
    const auto left = prints();
    ASSERT_EQ(left.size(), 1u);
    // The print folder of a program that still runs (this test's own
    // process stands in for it).
    const std::string busy = temp + "/noravi-print-" + std::to_string(::getpid()) + "-Ab12Cd";
    ASSERT_TRUE(testsupport::writeFile(busy + "/print.pdf", "%PDF being written"));
    // An older release named its print folders without the process: one
    // untouched for long goes too.
    const std::string older = temp + "/noravi-print-Qw3Er5";
    ASSERT_TRUE(testsupport::writeFile(older + "/print.pdf", "%PDF of an older release"));
    const double longAgo = static_cast<double>(std::time(nullptr)) - 7200;
    testsupport::setMTime(older + "/print.pdf", longAgo);
    testsupport::setMTime(older, longAgo);

    run = start("Field notes", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(temp + "/" + left[0]); }, kSettle))
        << "the killed print's folder stayed";
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(older); }, kSettle)) << "the older release's stayed";
    EXPECT_EQ(slurp(busy + "/print.pdf"), "%PDF being written");
    quit(*run);
}

// A document with what a printed page must still hold: links of every
// kind, a table of 300 rows under its header, sections whose headings would
// otherwise end a page, a picture that is not there and folded details.
std::string laidOutDocument() {
    std::string doc = "# Report\n\nSee [the table](#h-the-table), [the site](https://example.com/report), "
                      "<https://example.org/auto> and a note.[^1]\n\n";
    for (int i = 0; i < 24; ++i) {
        doc += "## Section " + std::to_string(i) + "\n\n";
        for (int j = 0; j <= i % 5; ++j)
            doc += "Words of section " + std::to_string(i) +
                   ", enough of them to wrap around the printed column a few times over, as prose does in a "
                   "report of this kind.\n\n";
    }
    doc += "![A missing chart](assets/nothing-here.png)\n\n"
           "<details><summary>More</summary>\n\nFolded text inside the details.\n\n</details>\n\n"
           "## The table\n\n| HeadA | HeadB |\n|---|---|\n";
    for (int i = 0; i < 300; ++i)
        doc += "| Row " + std::to_string(i) + " | " + std::to_string(i * 37) + " |\n";
    return doc + "\nThe end.\n\n[^1]: The note.\n";
}

// The lines of a page's text, blank ones dropped.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find_first_not_of(" \t") != std::string::npos)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

TEST_F(ExportProgram, PdfKeepsItsLinksAndLaysOutTablesHeadingsPicturesAndDetails) {
    const std::string doc = folder + "/Report.md";
    ASSERT_TRUE(testsupport::writeFile(doc, laidOutDocument()));
    keepExportOptions(home, false);
    auto run = start("Report", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    ASSERT_TRUE(activate("Report"));
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    const std::string pdfPath = folder + "/Report.pdf";
    ASSERT_TRUE(waitUntil([&] { return testsupport::PdfFile(pdfPath).pages() > 0; }, kStart)) << "no PDF";
    testsupport::PdfFile pdf(pdfPath);
    const auto pages = pageTexts(pdfPath);

    // Links: out of the document (written and automatic), to a heading, to
    // the note and back; a reader's tool lists the addresses.
    const std::string urls = base / "urls.txt";
    ASSERT_EQ(x({"sh", "-c", "pdfinfo -url '" + pdfPath + "' > '" + urls + "'"}), 0);
    EXPECT_TRUE(holds(slurp(urls), "https://example.com/report")) << slurp(urls);
    EXPECT_TRUE(holds(slurp(urls), "https://example.org/auto")) << slurp(urls);
    int toTable = 0, toNote = 0, back = 0;
    // The reader's tool takes the comma after a link's words along.
    auto starts = [](const std::string& words, const std::string& with) { return words.rfind(with, 0) == 0; };
    for (const auto& l : pdf.links()) {
        if (starts(l.words, "the table"))
            toTable = l.toPage;
        if (starts(l.words, "1") && l.page == 1)
            toNote = l.toPage;
        if (starts(l.words, "↩"))
            back = l.toPage;
    }
    ASSERT_GT(toTable, 1);
    EXPECT_TRUE(holds(pages[toTable - 1], "The table")) << pages[toTable - 1];
    ASSERT_GT(toNote, 1);
    EXPECT_TRUE(holds(pages[toNote - 1], "The note.")) << pages[toNote - 1];
    EXPECT_EQ(back, 1);

    // The picture that is not there shows its words; the details unfold.
    std::string all;
    for (const auto& p : pages)
        all += p;
    EXPECT_TRUE(holds(all, "A missing chart"));
    EXPECT_TRUE(holds(all, "Folded text inside the details."));

    // No page ends on a heading; every page of the table starts under its
    // header row, and no row is cut.
    int tablePages = 0;
    std::string laid;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The page's lines as a reader's tool lays them out; the last one is
        // the page number.
        const std::string layout = base / "page.txt";
        const std::string n = std::to_string(i + 1);
        ASSERT_EQ(x({"sh", "-c", "pdftotext -layout -f " + n + " -l " + n + " '" + pdfPath + "' '" + layout + "'"}), 0);
        std::vector<std::string> lines = linesOf(slurp(layout));
        laid += slurp(layout);
        ASSERT_GE(lines.size(), 2u);
        std::string last = lines[lines.size() - 2];
        last.erase(0, last.find_first_not_of(' '));
        EXPECT_FALSE(last.rfind("Section ", 0) == 0 || last == "The table") << last;
        const std::size_t row = pages[i].find("Row ");
        if (row == std::string::npos)
            continue;
        ++tablePages;
        EXPECT_TRUE(holds(pages[i].substr(0, row), "HeadA")) << pages[i].substr(0, 200);
    }
    EXPECT_GE(tablePages, 3);
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(holds(laid, "Row " + std::to_string(i) + " ")) << i;
    quit(*run);
}

// A manuscript long enough that printing it takes a while.
std::string longManuscript(int chapters = 400) {
    std::string doc = "# Manuscript\n\n";
    for (int i = 0; i < chapters; ++i) {
        doc += "## Chapter " + std::to_string(i) + "\n\n";
        for (int j = 0; j < 6; ++j)
            doc += "A paragraph of the manuscript that goes on for a while, with [a link](https://example.com/" +
                   std::to_string(i) + ") in it, and words enough to fill several lines of the printed page.\n\n";
    }
    return doc;
}

// The program on Manuscript.md holding `text`, its caret at the end, once
// the PDF export asked for by its key has started printing and the window is
// in front again; null (with the failure recorded) when it never got there.
std::unique_ptr<ProgramRun> ExportProgram::printingManuscript(const std::string& text) {
    const std::string doc = folder + "/Manuscript.md";
    EXPECT_TRUE(testsupport::writeFile(doc, text));
    keepExportOptions(home, false);
    auto run = start("Manuscript", {doc});
    EXPECT_TRUE(run) << "the document never showed";
    if (!run || !activate("Manuscript"))
        return nullptr;
    keys({"ctrl+End"});
    x({"xdotool", "key", "--clearmodifiers", "ctrl+shift+e"});
    confirm("Export PDF");
    if (HasFatalFailure())
        return nullptr;
    const bool started = waitUntil([&] { return !printFolders(temp).empty(); }, kSettle);
    EXPECT_TRUE(started) << "the print never started";
    if (!started || !activate("Manuscript"))
        return nullptr;
    return run;
}

TEST_F(ExportProgram, KeysTypedWhileALongDocumentPrintsReachTheFile) {
    const std::string doc = folder + "/Manuscript.md";
    const std::string text = longManuscript();
    auto run = printingManuscript(text);
    ASSERT_TRUE(run);
    auto printing = [&] { return !printFolders(temp).empty(); };
    // The writer goes on typing while it prints; the keys reach the text,
    // which is saved, before the PDF is done.
    x({"xdotool", "type", "--delay", "80", "Typed meanwhile."});
    ASSERT_TRUE(waitUntil([&] { return holds(slurp(doc), "Typed meanwhile."); }, kSettle))
        << "the keys did not reach the text";
    EXPECT_EQ(slurp(doc), text + "Typed meanwhile.");
    EXPECT_TRUE(printing()) << "the print ended before the keys were saved: the document is too short to show it";
    const std::string pdfPath = folder + "/Manuscript.pdf";
    ASSERT_TRUE(waitUntil([&] { return testsupport::PdfFile(pdfPath).pages() > 0; }, kStart * 3)) << "no PDF";
    testsupport::PdfFile pdf(pdfPath);
    EXPECT_EQ(pdf.outline().size(), 401u);
    EXPECT_EQ(pdf.footer(pdf.pages() - 1), std::to_string(pdf.pages()));
    EXPECT_EQ(pdf.links().size(), 2400u);
    EXPECT_TRUE(waitUntil([&] { return !printing(); }, kSettle));
    quit(*run);
}

TEST_F(ExportProgram, TheCancelOfALongPdfIsReachedFromTheKeyboard) {
    const std::string doc = folder + "/Manuscript.md";
    const std::string text = longManuscript(1600);
    auto run = printingManuscript(text);
    ASSERT_TRUE(run);
    auto printing = [&] { return !printFolders(temp).empty(); };
    // F6 takes the keyboard to the indicator's Cancel and F6 brings it back
    // to the text: the export goes on, the keys reach the text.
    keys({"F6", "F6"});
    x({"xdotool", "type", "--delay", "80", "One."});
    ASSERT_TRUE(waitUntil([&] { return holds(slurp(doc), "One."); }, kSettle)) << "the keys did not reach the text";
    ASSERT_TRUE(printing()) << "the print ended before it was cancelled: the document is too short to show it";
    // F6 and Escape: the export is called off, its print folder goes, and
    // the keyboard is back in the text.
    keys({"F6", "Escape"});
    EXPECT_TRUE(waitUntil([&] { return !printing(); }, kSettle)) << "Escape on the Cancel button did not cancel";
    x({"xdotool", "type", "--delay", "80", " Two."});
    ASSERT_TRUE(waitUntil([&] { return holds(slurp(doc), "One. Two."); }, kSettle))
        << "the keyboard did not come back to the text";
    EXPECT_EQ(slurp(doc), text + "One. Two.");
    EXPECT_FALSE(std::filesystem::exists(folder + "/Manuscript.pdf"));
    EXPECT_EQ(names(temp), std::vector<std::string>{".keep"});
    quit(*run);
}

// The rows of a PNG file from the last one up to the last row with a dark
// pixel (text), and the picture's size.
struct Tail {
    int width = 0, height = 0, blankBelow = -1;
};

Tail tailOf(const std::string& path) {
    platform::CairoSurfacePtr s(cairo_image_surface_create_from_png(path.c_str()));
    Tail t;
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return t;
    t.width = cairo_image_surface_get_width(s.get());
    t.height = cairo_image_surface_get_height(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    for (int y = t.height - 1; y >= 0 && t.blankBelow < 0; --y)
        for (int x = 0; x < t.width; ++x) {
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            if (((p >> 16) & 0xff) < 0x80 && ((p >> 8) & 0xff) < 0x80 && (p & 0xff) < 0x80) {
                t.blankBelow = t.height - 1 - y;
                break;
            }
        }
    return t;
}

TEST_F(ExportProgram, TheImageOfALongTableOnADisplayAtTwiceTheScaleIsWhole) {
    std::string text = "# Table\n\n| a | b | c |\n|---|--:|:-:|\n";
    for (int i = 0; i < 300; ++i)
        text += "| Row " + std::to_string(i) + " of the table | " + std::to_string(i * 37) + " | some words here |\n";
    text += "\nThe end line.\n";
    const std::string doc = folder + "/Table.md";
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    extraEnv = {"GDK_SCALE=2"};
    auto run = start("Table", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    exportFromMenu("exportImage", "Export Image");
    const std::string png = folder + "/Table.png";
    auto failed = [&] { return x({"xdotool", "search", "--onlyvisible", "--name", "^Export failed$"}) == 0; };
    ASSERT_TRUE(waitUntil([&] { return tailOf(png).height > 0 || failed(); }, kStart)) << "no image";
    ASSERT_FALSE(failed()) << "the export failed";
    const Tail t = tailOf(png);
    EXPECT_EQ(t.width, 1720);
    EXPECT_GT(t.height, 10000);
    // The last line of text is there, with the page's padding (64 CSS
    // pixels, 128 in the picture) below it, and no more.
    EXPECT_GE(t.blankBelow, 110);
    EXPECT_LE(t.blankBelow, 200);
    quit(*run);
}


// A manuscript whose exports take a while: about 4 MB of paragraphs, each
// with a few marks (every one a run of its own in Word).
std::string manuscript() {
    std::string text = "# Long book\n\n";
    for (int i = 0; text.size() < 4'000'000; ++i)
        text += "Paragraph " + std::to_string(i) +
                " of the *long* book, written out in **ordinary** words so that every `export` of it has a "
                "[lot](#x) to do, and it goes on for a while longer than a line.\n\n";
    return text;
}

bool isZip(const std::string& path) {
    return slurp(path).rfind("PK\x03\x04", 0) == 0;
}

// Keys typed while the Word document and the HTML file of a long manuscript
// are being made reach the page, which saves them, while the export still
// runs: the window does not wait for the export.
TEST_F(ExportProgram, KeysTypedDuringALongWordOrHtmlExportReachTheText) {
    const std::string doc = folder + "/Long book.md";
    const std::string text = manuscript();
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    auto run = start("Long book", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    struct Kind {
        const char *action, *sheet, *file, *typed;
    };
    const Kind kinds[] = {
        {"exportWord", "Export Word Document", "/Long book.docx", " Typed during Word."},
        {"exportHTML", "Export HTML", "/Long book.html", " Typed during HTML."},
    };
    // The saved text holds every key typed, whole and in order, and nothing
    // else changed. (Where they land is where the caret was: a long
    // document may still be arriving in the editor when Ctrl+End goes.)
    std::vector<std::string> typed;
    auto allTyped = [&] {
        std::string saved = slurp(doc);
        for (const std::string& t : typed) {
            const auto at = saved.find(t);
            if (at == std::string::npos)
                return false;
            saved.erase(at, t.size());
        }
        return saved == text;
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.action);
        ASSERT_TRUE(activate("Long book"));
        keys({"ctrl+End"});
        exportFromMenu(k.action, k.sheet);
        // Typed once the save panel is gone and the window is in front again.
        ASSERT_TRUE(waitUntil([&] { return x({"xdotool", "search", "--onlyvisible", "--name", "^Export$"}) != 0; },
                              kSettle));
        ASSERT_TRUE(activate("Long book"));
        x({"xdotool", "type", "--delay", "60", k.typed});
        typed.push_back(k.typed);
        ASSERT_TRUE(waitUntil(allTyped, kStart))
            << "the keys never reached the text; it ends " << slurp(doc).substr(slurp(doc).size() - 80);
        EXPECT_FALSE(std::filesystem::exists(folder + k.file)) << "the export ended before the keys were taken";
        const std::string out = folder + k.file;
        ASSERT_TRUE(waitUntil([&] { return isZip(out) || slurp(out).find("</html>") != std::string::npos; }, 300))
            << "no file";
    }
    // What was typed during an export belongs to the next one.
    EXPECT_EQ(slurp(folder + "/Long book.html").find("Typed during HTML."), std::string::npos);
    EXPECT_NE(slurp(folder + "/Long book.html").find("Typed during Word."), std::string::npos);
    quit(*run);
}

// An export asked for with the keyboard while another of the same document
// is being made: its sheet and save panel come at once, and its file is
// made once the first is done.
TEST_F(ExportProgram, AnExportAskedForDuringAnotherIsMadeWhenItIsDone) {
    const std::string doc = folder + "/Long book.md";
    ASSERT_TRUE(testsupport::writeFile(doc, manuscript()));
    auto run = start("Long book", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    exportFromMenu("exportWord", "Export Word Document");
    const std::string docx = folder + "/Long book.docx", html = folder + "/Long book.html";
    // File › Export › HTML… walked from F10 (see above).
    ASSERT_TRUE(activate("Long book"));
    std::vector<std::string> walk = {"F10", "Return"};
    walk.insert(walk.end(), 11, "Down");
    walk.push_back("Return");
    walk.insert(walk.end(), 3, "Down");
    walk.push_back("Return");
    keys(walk);
    confirm("Export HTML");
    EXPECT_FALSE(std::filesystem::exists(docx)) << "the first export ended before the second was asked for";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(html); }, 300)) << "the second export was not made";
    // In the order asked for.
    EXPECT_TRUE(isZip(docx));
    EXPECT_NE(slurp(html).find("</html>"), std::string::npos);
    quit(*run);
}

// The picture of a very long document would be too small to read: the
// writer is told so before anything is drawn, and offered a PDF.
TEST_F(ExportProgram, AnImageTooSmallToReadIsAskedAboutAndAPdfOffered) {
    std::string text = "# Tall\n\n";
    for (int i = 0; i < 1500; ++i)
        text += "Line " + std::to_string(i) + ".\n\n";
    const std::string doc = folder + "/Tall.md";
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    auto run = start("Tall", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    exportFromMenu("exportImage", "Export Image");
    ASSERT_TRUE(activate("^The image would be too small to read$")) << "no question";
    const std::string png = folder + "/Tall.png";
    EXPECT_FALSE(std::filesystem::exists(png));
    // Return takes the PDF it suggests: the PDF's sheet comes up.
    roundTrip();
    x({"xdotool", "key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(activate("^Export PDF$")) << "no PDF sheet";
    roundTrip();
    x({"xdotool", "key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return x({"xdotool", "search", "--onlyvisible", "--name", "^Export PDF$"}) != 0; },
                          kSettle));
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_NE(x({"xdotool", "search", "--onlyvisible", "--name", "^Export failed$"}), 0);
    quit(*run);
    EXPECT_EQ(names(folder), std::vector<std::string>{"Tall.md"});
}

// An SVG picture in a Word document, as a reader of Word files finds it: a
// PNG drawing every reader shows, with the SVG itself beside it.
TEST_F(ExportProgram, AnSvgPictureReachesWordAsItsDrawingWithTheSvgBeside) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
        "<rect width=\"200\" height=\"100\" fill=\"#c00000\"/></svg>";
    const std::string doc = folder + "/Chart.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Chart\n\n![A red box](assets/box.svg)\n"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/assets/box.svg", svg));
    auto run = start("Chart", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    const std::string docx = folder + "/Chart.docx";
    exportFromMenu("exportWord", "Export Word Document");
    ASSERT_TRUE(waitUntil([&] { return isZip(docx); }, kSettle)) << "no Word file";
    quit(*run);
    if (x({"/usr/bin/python3", "-c", "import docx"}) != 0)
        GTEST_SKIP() << "python3-docx is not installed";
    // python-docx: the picture's part, and the part its SVG extension names.
    const std::string report = base / "report.txt";
    const std::string script = R"(
import sys, docx
d = docx.Document(sys.argv[1])
shapes = d.inline_shapes
blip = shapes[0]._inline.graphic.graphicData.pic.blipFill.blip
parts = d.part.related_parts
r = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed'
svg = [e.get(r) for e in blip.iter('{http://schemas.microsoft.com/office/drawing/2016/SVG/main}svgBlip')]
png = parts[blip.embed]
print(len(shapes), png.content_type, png.image.px_width, png.image.px_height,
      round(shapes[0].width / shapes[0].height, 2), parts[svg[0]].content_type if svg else '-')
sys.stdout.buffer.write(parts[svg[0]].blob if svg else b'')
)";
    ASSERT_EQ(x({"sh", "-c", "/usr/bin/python3 -c \"$0\" '" + docx + "' > '" + report + "'", script}), 0)
        << slurp(report);
    const std::string got = slurp(report);
    // One picture: its drawing at twice its size, shown 2:1, and the SVG as written.
    EXPECT_EQ(got.substr(0, got.find('\n')), "1 image/png 400 200 2.0 image/svg+xml");
    EXPECT_EQ(got.substr(got.find('\n') + 1), svg);
}

// A document whose file name is not UTF-8 is offered for export under the
// name the desktop shows, which the save panel takes.
TEST_F(ExportProgram, ADocumentNamedInAnotherEncodingIsOfferedUnderItsShownName) {
    const std::string doc = folder + "/caf\xe9.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Latin\n\nText.\n"));
    auto run = start("Latin", {doc});
    ASSERT_TRUE(run) << "the document never showed";
    exportFromMenu("exportHTML", "Export HTML");
    const std::string shown = folder + "/caf\xef\xbf\xbd.html";
    ASSERT_TRUE(waitUntil([&] { return slurp(shown).find("</html>") != std::string::npos; }, kSettle))
        << "no HTML under the shown name; the folder holds " << testing::PrintToString(names(folder));
    EXPECT_NE(slurp(shown).find("Text."), std::string::npos);
    quit(*run);
}

}  // namespace
