// The real program with its real editor page on a desktop of its own: a
// document over the size limit, brought back by the session beside an
// ordinary one, opens as a notice without being read, the ordinary one can be
// typed in, and the next start comes up as well; a large document opens
// whole and what is typed into it reaches the disk with the rest unchanged.
// In a document large enough that the editor parses only around the view,
// Find, Ctrl+End and the Outline land with their target on screen, heading
// numbers are those of the export, and Find in Files over it says where it
// stopped. What the page shows is read through the probing program.
#include "store/docio.h"
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;
using testsupport::kProgramSettle;
using testsupport::kProgramStart;
using testsupport::ProgramRun;
using testsupport::runIn;
using testsupport::slurp;
using testsupport::waitUntil;

// The most memory the process ever held, in bytes (its VmHWM).
long long peakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

class LargeDocument : public testsupport::EditorProgram {
protected:
    // Starts the probing program on `doc` of the writing folder w, with
    // heading numbers on or off.
    std::unique_ptr<ProgramRun> open(const std::string& doc, bool numbering) {
        const json ud = {{"prefs", {{"benchmark", true}}}, {"look", {{"numbering", numbering}}}};
        if (!testsupport::writeFile(home + "/.config/noravi/defaults.json", ud.dump()))
            return nullptr;
        return start({"--open", doc}, {}, testsupport::probingProgram());
    }

    // Where the editor's line holding `text` is once the jump that brought
    // it has ended, as [top, bottom, height of the editor's window] from the
    // window's top edge; null while it is not drawn (nor, with `caret`, the
    // caret on it) or the text on screen is still waiting for its styling (a
    // heading shown with its marks and without a heading's style). The line
    // can be drawn before the view has scrolled to it (the scroll waits for
    // the editor's next measure, later still on a busy machine): this waits
    // until `landed` holds for the reading, and answers the last reading
    // either way, for the test to judge.
    using Landed = std::function<bool(int top, int bottom, int height)>;
    static bool wholeInView(int top, int bottom, int height) { return top >= 0 && bottom <= height; }
    std::optional<json> lineOnScreen(ProgramRun& run, const std::string& text, bool caret = false,
                                     const Landed& landed = wholeInView) {
        std::optional<json> at, last;
        waitUntil([&] {
            at = probe(run, "const want = " + json(text).dump() + ", caret = " + (caret ? "true" : "false") + ";" + R"(
                const frames = (n) => new Promise((r) => { const f = () => (n-- > 0 ? requestAnimationFrame(f) : r()); f(); });
                const styled = () => {
                    const box = document.querySelector('.cm-scroller').getBoundingClientRect();
                    const shown = [...document.querySelectorAll('.cm-content .cm-line')].filter((l) => {
                        const r = l.getBoundingClientRect();
                        return r.bottom > box.top && r.top < box.bottom;
                    });
                    return shown.length > 0 && !shown.some((l) => /^#{1,6} /.test(l.textContent) && !l.classList.contains('cm-h'));
                };
                if (!styled()) return null;
                // What the styling moves happens in the frames after it.
                await frames(3);
                const box = document.querySelector('.cm-scroller').getBoundingClientRect();
                const line = [...document.querySelectorAll('.cm-content .cm-line')].filter((l) => l.textContent.includes(want)).pop();
                if (!line) return null;
                const r = line.getBoundingClientRect();
                const c = document.querySelector('.cm-cursor-primary')?.getBoundingClientRect();
                if (caret && !(c && c.top + c.height / 2 > r.top && c.top + c.height / 2 < r.bottom)) return null;
                return [Math.round(r.top - box.top), Math.round(r.bottom - box.top), Math.round(box.height)];
            )");
            if (!at || !at->is_array())
                return false;
            last = at;
            return landed((*at)[0].get<int>(), (*at)[1].get<int>(), (*at)[2].get<int>());
        }, kProgramSettle);
        return last;
    }

    // Screen coordinates of the page's point (x, y): the pointer goes to the
    // middle of the active window and the page says where it saw it.
    std::optional<std::pair<int, int>> toScreen(ProgramRun& run, int x, int y) {
        if (!offset_) {
            probe(run, "window.__seen = null; addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }, true); return 0;");
            const std::string geometry = base / "geometry.txt";
            runIn({"sh", "-c", "xdotool getactivewindow getwindowgeometry --shell > '" + geometry + "'"}, env(), 30);
            const std::string g = slurp(geometry);
            auto field = [&](const char* name) {
                std::smatch m;
                return std::regex_search(g, m, std::regex(std::string("\\b") + name + "=(-?\\d+)")) ? std::stoi(m[1]) : -1;
            };
            const int sx = field("X") + field("WIDTH") / 2, sy = field("Y") + field("HEIGHT") / 2;
            keys({"xdotool", "mousemove", std::to_string(sx), std::to_string(sy)});
            std::optional<json> seen;
            waitUntil([&] {
                seen = probe(run, "return window.__seen;");
                return seen && seen->is_array();
            }, kProgramSettle);
            if (!seen || !seen->is_array())
                return std::nullopt;
            offset_ = {sx - (*seen)[0].get<int>(), sy - (*seen)[1].get<int>()};
        }
        return std::pair{x + offset_->first, y + offset_->second};
    }

    std::optional<std::pair<int, int>> offset_;
};

// A manuscript of about three million characters under a title: chapters
// of prose, then a run of short chapters (headings marked `mark`, with a
// line of text each when `bodies`) whose long titles take several lines
// once they are drawn as headings, with a word found nowhere else among
// them, and the line "The end." (no line break after it).
constexpr int kProseChapters = 100;
constexpr int kShortChapters = 24;
std::string manuscript(const std::string& mark = "##", bool bodies = true) {
    static const char* const words[] = {"lamp", "door", "garden", "letter", "morning", "quiet", "window",
                                        "carried", "bright", "slowly", "over", "the", "a", "and", "of"};
    std::string text = "# A long book\n\n";
    int n = 0;
    for (int c = 1; c <= kProseChapters; ++c) {
        text += "## Chapter " + std::to_string(c) + "\n\n";
        for (int p = 0; p < 80; ++p) {
            std::string para = "Part " + std::to_string(c) + "." + std::to_string(p) + ":";
            for (int w = 0; w < 40 + (p * 7) % 50; ++w)
                para += std::string(" ") + words[(n++ * 7 + w) % 15];
            text += para + ".\n\n";
        }
    }
    for (int c = kProseChapters + 1; c <= kProseChapters + kShortChapters; ++c) {
        text += mark + " Chapter " + std::to_string(c) + ": the night the flood rose over every lamp of the lower town\n\n";
        if (bodies)
            text += c == kProseChapters + kShortChapters / 2 ? "Here the quokkazebra hides.\n\n" : "A short one.\n\n";
    }
    return text + "The end.";
}

TEST_F(LargeDocument, OverTheLimitOpensAsANoticeAndTheSessionStartsAgain) {
    const std::string w = base / "w", a = w + "/a.md", huge = w + "/huge.md";
    ASSERT_TRUE(testsupport::writeFile(a, "# Alpha\n\nA.\n"));
    // A gigabyte of zeros, as a file system makes it: sparse, no disk used.
    {
        int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1024ll * 1024 * 1024), 0);
        ::close(fd);
    }
    const json session = json::array({{{"selected", 1},
                                       {"tabs",
                                        {{{"path", huge}, {"folder", w}, {"sel", 0}, {"scroll", 0.0}},
                                         {{"path", a}, {"folder", w}, {"sel", 0}, {"scroll", 0.0}}}}}});
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       json({{"session", session}, {"prefs", {{"benchmark", true}}}}).dump()));

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        auto run = start({"--folder", w});
        ASSERT_TRUE(run) << "the ordinary document never became editable";
        // The first start shows the notice in the refused tab, which then
        // holds no document and leaves the session; the next start is a
        // plain one.
        if (launch == 1)
            EXPECT_TRUE(run->waitFor("JS: not opened: " + huge + ": too large to open", kProgramStart))
                << "no notice for the document over the limit";
        // Nothing of it was read: the program never held a gigabyte.
        EXPECT_LT(peakMemory(run->pid()), 1024ll * 1024 * 1024);
        // The ordinary tab goes on as ever.
        key("ctrl+End");
        type("b");
        EXPECT_TRUE(waitUntil([&] { return slurp(a).size() == 12u + launch; }, kProgramSettle)) << slurp(a);
        quit(*run);
    }
    EXPECT_EQ(slurp(a), "# Alpha\n\nA.\nbb");
}

// Larger than one piece of the reading and than the size from which the
// editor parses only around the view, with characters of every width: it
// comes to the page in pieces, saves send only what changed, and the file
// on disk must still be the whole text, byte for byte.
TEST_F(LargeDocument, TypingInALargeDocumentReachesTheDiskWithTheRestUnchanged) {
    const std::string w = base / "w", big = w + "/big.md";
    std::string text = "# A long manuscript\n\n";
    for (int n = 0; text.size() < 9'000'000; ++n)
        text += "Paragraph " + std::to_string(n) + ": caf\u00e9, \u4e2d\u6587, \U0001F600 and *more* words.\n\n";
    text += "The end.";
    ASSERT_TRUE(testsupport::writeFile(big, text));
    ASSERT_TRUE(testsupport::writeFile(home + "/.config/noravi/defaults.json",
                                       json({{"prefs", {{"benchmark", true}}}}).dump()));
    auto run = start({"--folder", w, "--open", big});
    ASSERT_TRUE(run) << "the large document never became editable";
    key("ctrl+End");
    type(" One");
    ASSERT_TRUE(waitUntil([&] { return slurp(big).size() == text.size() + 4; }, kProgramSettle)) << "not saved";
    key("ctrl+Home");
    key("End");
    type("!");
    const std::string expect = "# A long manuscript!\n\n" + text.substr(21) + " One";
    EXPECT_TRUE(waitUntil([&] { return slurp(big) == expect; }, kProgramSettle))
        << "the disk holds something else: " << slurp(big).size() << " bytes, not " << expect.size();
    quit(*run);
    EXPECT_EQ(slurp(big), expect);
}

TEST_F(LargeDocument, FindAndCtrlEndLandWithTheirLineOnScreen) {
    const std::string doc = base / "w/book.md";
    const std::string text = manuscript();
    ASSERT_GT(text.size(), 2'900'000u);
    ASSERT_TRUE(testsupport::writeFile(doc, text));
    auto run = open(doc, true);
    ASSERT_TRUE(run) << "the document never became editable";

    // Find, then Return: the match, far down the text, is in view once the
    // editor has styled what it shows there.
    key("ctrl+f");
    type("quokkazebra");
    key("Return");
    auto match = lineOnScreen(*run, "quokkazebra");
    ASSERT_TRUE(match) << "the match never came into view";
    EXPECT_GE((*match)[0].get<int>(), 0) << match->dump();
    EXPECT_LE((*match)[1].get<int>(), (*match)[2].get<int>()) << "the match is below the window: " << match->dump();

    // Ctrl+End in the text: the caret's line at the end, clear of the
    // window's bottom edge.
    key("Escape");
    key("ctrl+End");
    auto end = lineOnScreen(*run, "The end.", true, [](int top, int bottom, int height) { return top >= 0 && bottom <= height - 24; });
    ASSERT_TRUE(end) << "the end never came into view";
    EXPECT_GE((*end)[0].get<int>(), 0) << end->dump();
    EXPECT_LE((*end)[1].get<int>(), (*end)[2].get<int>() - 24) << "the caret's line is on the bottom edge: " << end->dump();
    quit(*run);
}

TEST_F(LargeDocument, AnOutlineClickLandsWithItsHeadingOnScreen) {
    const std::string doc = base / "w/book.md";
    ASSERT_TRUE(testsupport::writeFile(doc, manuscript("#", false)));
    auto run = open(doc, false);
    ASSERT_TRUE(run) << "the document never became editable";

    key("ctrl+alt+shift+o");
    const std::string last = "Chapter " + std::to_string(kProseChapters + kShortChapters) + ":";
    // The wheel over the outline down to its last heading.
    std::optional<json> row;
    ASSERT_TRUE(waitUntil([&] {
        row = probe(*run, R"(
            const rows = [...document.querySelectorAll('.outline .ol-h')];
            if (!rows.length) return null;
            const box = document.querySelector('.outline').closest('#panel').getBoundingClientRect();
            const r = rows[rows.length - 1].getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), r.bottom <= box.bottom && r.top >= box.top,
                    Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2), rows[rows.length - 1].textContent];
        )");
        if (!row || !row->is_array())
            return false;
        if ((*row)[2] == true)
            return true;
        auto over = toScreen(*run, (*row)[3].get<int>(), (*row)[4].get<int>());
        if (over)
            keys({"xdotool", "mousemove", std::to_string(over->first), std::to_string(over->second), "click", "--repeat",
                  "20", "--delay", "30", "5"});
        return false;
    }, kProgramSettle)) << "the outline's last heading never came into view: " << (row ? row->dump() : "");
    ASSERT_NE((*row)[5].get<std::string>().find(last), std::string::npos) << row->dump();
    auto at = toScreen(*run, (*row)[0].get<int>(), (*row)[1].get<int>());
    ASSERT_TRUE(at);
    keys({"xdotool", "mousemove", std::to_string(at->first), std::to_string(at->second), "click", "1"});

    auto heading = lineOnScreen(*run, last);
    ASSERT_TRUE(heading) << "the heading never came into view";
    EXPECT_GE((*heading)[0].get<int>(), 0) << heading->dump();
    EXPECT_LE((*heading)[1].get<int>(), (*heading)[2].get<int>()) << "the heading is below the window: " << heading->dump();
    quit(*run);
}

// The number of the heading whose text starts with `title` in an exported
// HTML file, as the file shows it ("1.124").
std::string exportedNumber(const std::string& html, const std::string& title) {
    std::smatch m;
    const std::regex heading("<h\\d[^>]*>([0-9.]+) " + title);
    return std::regex_search(html, m, heading) ? m[1].str() : std::string();
}

TEST_F(LargeDocument, HeadingNumbersAreThoseOfTheExport) {
    const std::string doc = base / "w/book.md";
    ASSERT_TRUE(testsupport::writeFile(doc, manuscript()));
    auto run = open(doc, true);
    ASSERT_TRUE(run) << "the document never became editable";

    // The last chapter, as the editor numbers it at the end of the text.
    key("ctrl+End");
    const int lastChapter = kProseChapters + kShortChapters;
    const std::string title = "Chapter " + std::to_string(lastChapter) + ":";
    ASSERT_TRUE(lineOnScreen(*run, title)) << "the last chapter never came into view";
    auto shown = probe(*run, "const want = " + json(title).dump() + ";" + R"js(
        const line = [...document.querySelectorAll('.cm-content .cm-line')].filter((l) => l.textContent.includes(want)).pop();
        // The content drawn before it, its quoted parts joined.
        return line ? [...getComputedStyle(line, '::before').content.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('') : null;
    )js");
    ASSERT_TRUE(shown && shown->is_string());
    EXPECT_EQ(*shown, "1." + std::to_string(lastChapter) + " ");

    // The HTML export, through the menu's action, its sheet and the save
    // panel, each confirmed with Return once it has the keyboard.
    action("exportHTML");
    // Return in each window it brings up, its sheet and then the save
    // panel, until the file is there; a window that has not settled yet
    // lets the key pass, and is asked again.
    auto exported = [&] {
        if (DIR* d = ::opendir((base / "w").c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 5 && name.substr(name.size() - 5) == ".html") {
                    ::closedir(d);
                    return slurp(base / ("w/" + name));
                }
            }
            ::closedir(d);
        }
        return std::string();
    };
    std::string html;
    ASSERT_TRUE(waitUntil([&] {
        html = exported();
        if (html.find("</html>") != std::string::npos)
            return true;
        for (const std::string window : {"^Export HTML$", "^Export$"}) {
            if (runIn({"xdotool", "search", "--onlyvisible", "--name", window, "windowactivate", "--sync"}, env(), 30) != 0)
                continue;
            key("Return");
            waitUntil([&] { return runIn({"xdotool", "search", "--onlyvisible", "--name", window}, env(), 30) != 0; }, 5);
            break;
        }
        return false;
    }, kProgramStart)) << "no HTML file";
    EXPECT_EQ(exportedNumber(html, "Chapter 1\\b"), "1.1");
    EXPECT_EQ(exportedNumber(html, title), "1." + std::to_string(lastChapter));
    quit(*run);
}

// Find in Files over a folder with a document of three million characters
// that is slow to search and comes first, and notes that are quick: the
// results stop at the cap in path order, whichever file was done first, and
// the panel says that they stop there.
TEST_F(LargeDocument, FindInFilesSaysItsResultsWereCutAndKeepsThemInPathOrder) {
    std::string big;
    int inBig = 0;
    for (; big.size() < 3'000'000; ++inBig)
        big += "The river ran on, past a lamp and a door.\nThe garden was quiet.\nAnd so was the town.\n\n"
               "Nobody in the lower streets had seen a flood like it since the winter of the long frost.\n\n";
    ASSERT_TRUE(testsupport::writeFile(base / "w/a-book.md", big));
    // Fewer than the cap, and fewer than the cap with all the notes.
    ASSERT_LT(inBig, 20000);
    ASSERT_GT(inBig + 40 * 1000, 20000);
    std::string note;
    for (int i = 0; i < 1000; ++i)
        note += "river ";
    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE(testsupport::writeFile(base / ("w/note-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md"), note));
    ASSERT_TRUE(testsupport::writeFile(base / "w/start.md", "# Start\n"));
    auto run = open(base / "w/start.md", false);
    ASSERT_TRUE(run) << "the document never became editable";

    key("ctrl+shift+f");
    type("river");
    std::optional<json> found;
    ASSERT_TRUE(waitUntil([&] {
        found = probe(*run, R"(
            const status = document.querySelector('.gs-status');
            if (!status || !/\d/.test(status.textContent)) return null;
            return { status: status.textContent, cut: document.querySelector('.gs-cut')?.textContent ?? null,
                     files: [...document.querySelectorAll('.gs-file .name')].map((n) => n.textContent) };
        )");
        return found && found->is_object();
    }, kProgramSettle)) << "the search never answered";
    // The first files by path up to the one that reaches 20,000 matches.
    std::vector<std::string> want = {"a-book"};
    for (int i = 1, total = inBig; total < 20000; ++i, total += 1000)
        want.push_back("note-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ((*found)["files"].get<std::vector<std::string>>(), want) << found->dump();
    EXPECT_TRUE((*found)["cut"].is_string()) << "the panel does not say that results were cut: " << found->dump();
    quit(*run);
}

}  // namespace
