// The real program with its editor page on a desktop of its own: the export
// menu actions, activated as a menu item or another process activates them,
// show the options sheet, Return confirms it, and Return in the save panel
// takes the offered name in the document's folder. The files are checked for
// what a reader needs: a Word package with the document's text, and one HTML
// file that references nothing outside itself.
#include "tests/support/desktop_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <regex>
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

std::string program() {
    return testsupport::builtProgram("app/noravi");
}

// Deadlines for a stuck run on a slow sanitizer build, not speed goals.
constexpr double kStart = 120;
constexpr double kSettle = 60;

// The references of an HTML text that would be fetched when it is shown:
// src and href attributes and CSS url() values that are neither data URLs
// nor links inside the document.
std::vector<std::string> outsideReferences(const std::string& html) {
    std::vector<std::string> out;
    const std::regex ref(R"re((?:\b(?:src|href)\s*=\s*"([^"]*)")|(?:url\(\s*['"]?([^)'"]*)))re");
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it) {
        const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        if (target.rfind("data:", 0) != 0 && target.rfind("#", 0) != 0)
            out.push_back(target);
    }
    return out;
}

class ExportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ok()) << "no private display or bus";
        ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                           R"({"prefs": {"benchmark": true}})"));
    }

    std::vector<std::string> env() {
        return desktop.environment(home, {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support"});
    }

    // Starts the program on the writing folder (and `doc`, when given) and
    // waits until its page can be typed in.
    std::unique_ptr<ProgramRun> start(const std::vector<std::string>& docs = {}) {
        std::vector<std::string> argv = {program(), "--folder", folder};
        argv.insert(argv.end(), docs.begin(), docs.end());
        auto run = std::make_unique<ProgramRun>(argv, env(), base.path());
        if (!run->waitFor("JS: bench load-to-editable", kStart)) {
            for (const auto& line : run->lines())
                std::cerr << "noravi: " << line.text << "\n";
            return nullptr;
        }
        return run;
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
        ASSERT_EQ(x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + sheetTitle + "$",
                     "windowactivate", "--sync"}, kSettle),
                  0)
            << "no sheet";
        x({"xdotool", "key", "--clearmodifiers", "Return"});
        ASSERT_EQ(x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Export$", "windowactivate",
                     "--sync"}, kSettle),
                  0)
            << "no save panel";
        // The panel's name field takes the keys once the panel has settled.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        x({"xdotool", "key", "--clearmodifiers", "Return"});
    }

    void quit(ProgramRun& run) {
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait(kStart));
    }

    testsupport::TempDir base;
    std::string home = base / "home";
    std::string folder = base / "w";
    DesktopSession desktop{true};
};

TEST_F(ExportProgram, TheWelcomeDocumentExportsAsWordAndAsOneHtmlFile) {
    auto run = start();
    ASSERT_TRUE(run) << "the page never became editable";
    ASSERT_TRUE(waitUntil([&] { return !slurp(folder + "/Welcome to noravi.md").empty(); }, kSettle));

    const std::string docx = folder + "/Welcome to noravi.docx";
    exportFromMenu("exportWord", "Export Word Document");
    ASSERT_TRUE(waitUntil([&] { return slurp(docx).rfind("PK\x03\x04", 0) == 0; }, kSettle)) << "no Word file";
    const std::string xml = base / "document.xml";
    ASSERT_EQ(x({"sh", "-c", "unzip -p '" + docx + "' word/document.xml > '" + xml + "'"}), 0);
    EXPECT_NE(slurp(xml).find("Welcome to noravi"), std::string::npos);

    const std::string html = folder + "/Welcome to noravi.html";
    exportFromMenu("exportHTML", "Export HTML");
    ASSERT_TRUE(waitUntil([&] { return slurp(html).find("</html>") != std::string::npos; }, kSettle))
        << "no HTML file";
    const std::string text = slurp(html);
    EXPECT_NE(text.find("Welcome to noravi"), std::string::npos);
    EXPECT_EQ(outsideReferences(text), std::vector<std::string>{});
    EXPECT_TRUE(run->matching("Export failed").empty());
    quit(*run);
}

}  // namespace

namespace {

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

TEST_F(ExportProgram, HtmlOfEveryConstructRendersOnItsOwnInChromium) {
    const std::string doc = folder + "/Field notes.md";
    ASSERT_TRUE(testsupport::writeFile(doc, kFixture));
    ASSERT_TRUE(testsupport::writeFile(folder + "/assets/dot.png", kDot));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";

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
    // Chromium shows the file on its own and logs every request it makes.
    const std::string shot = base / "field-notes.png";
    const std::string netlog = base / "net.json";
    const std::string dom = base / "dom.html";
    const std::string chromium = "chromium --headless --no-sandbox --disable-gpu --user-data-dir='" +
                                 base / "chromium" + "' --window-size=900,1400 ";
    ASSERT_EQ(x({"sh", "-c", chromium + "--log-net-log='" + netlog + "' --screenshot='" + shot + "' 'file://" + html +
                                 "' 2>/dev/null"},
                kSettle),
              0);
    ASSERT_EQ(x({"sh", "-c", chromium + "--dump-dom 'file://" + html + "' > '" + dom + "' 2>/dev/null"}, kSettle), 0);
    EXPECT_GT(slurp(shot).size(), 1000u);
    // Math is typeset (KaTeX's markup for the formulas), and the only URL
    // requested is the file itself.
    EXPECT_NE(slurp(dom).find("class=\"katex-display\""), std::string::npos);
    const std::string log = slurp(netlog);
    const std::regex url(R"re("url":"([^"]*)")re");
    for (std::sregex_iterator it(log.begin(), log.end(), url), end; it != end; ++it) {
        const std::string u = (*it)[1].str();
        EXPECT_TRUE(u.rfind("data:", 0) == 0 || u.rfind("file://" + folder, 0) == 0) << u;
    }
    if (const char* keep = std::getenv("NORAVI_KEEP_SCREENSHOT"))
        x({"cp", shot, keep});
}

}  // namespace
