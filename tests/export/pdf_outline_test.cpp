// The outline planner over a text index made by hand: which occurrence of a
// heading's text it takes, where the entry points, and how entries nest.
#include "export/pdf_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>

using namespace PdfOutline;
using nlohmann::json;

namespace {

// The lambda takes an unsigned char because tolower() is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Pages of printed lines: each line is found by any part of its text, case
// aside, like a text search in a PDF.
struct Line {
    std::string text;
    Match at;
};

// Stands in for a PDF's text search. Matches come back in the order the lines are listed, so a
// table must list them in reading order for ties to mean anything. A page number out of range
// throws through at().
class LinesIndex : public TextIndex {
public:
    std::vector<std::vector<Line>> pages;
    double height = 800;

    int pageCount() const override { return static_cast<int>(pages.size()); }
    double pageHeight(int) const override { return height; }
    std::vector<Match> find(int page, const std::string& text) const override {
        std::vector<Match> out;
        for (const Line& l : pages.at(page))
            if (lower(l.text).find(lower(text)) != std::string::npos)
                out.push_back(l.at);
        return out;
    }
};

// Makes a line from its upper edge, measured from the page's bottom. The lower edge is 1.2 font
// sizes further down: top 500 at size 16 gives 500 - 19.2 = 480.8.
Line line(std::string text, double top, double size) {
    return {std::move(text), {top, top - size * 1.2, size}};
}

// A heading whose label is the same as the text searched for.
Heading h(std::string text, int level = 1) {
    return {text, level, text};
}

// The part of an Entry the tests compare, with equality and printing of its own. `page` counts
// from 0; `parent` is the position of the enclosing entry in the plan, or -1 at top level.
struct Place {
    std::string label;
    int page;
    double y;
    int parent;
    bool operator==(const Place&) const = default;
};

std::vector<Place> placesOf(const std::vector<Entry>& plan) {
    std::vector<Place> out;
    for (const Entry& e : plan)
        out.push_back({e.label, e.page, e.y, e.parent});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Place.
// Without it a failed comparison would show raw bytes.
void PrintTo(const Place& p, std::ostream* os) {
    *os << "{" << p.label << " p" << p.page << " y" << p.y << " parent " << p.parent << "}";
}

}  // namespace

TEST(PdfOutlinePlan, ChoosesTheHeadingsOccurrenceAndPlacesTheEntry) {
    struct Case {
        const char* what;
        std::vector<std::vector<Line>> pages;
        std::vector<Heading> headings;
        std::vector<Place> expected;
    };
    // An expected height is the match's top plus 14, capped at the page's 800: 500 gives 514, but
    // 790 gives 800 rather than 804. In the tolerance case "Setup" ends at 600 - 24 = 576, so
    // "Usage" at 700 is out and the one at 577 counts, yet loses to the larger font at 300.
    // Heights are compared exactly, which is why 500 - 16 * 1.2 + 14 is spelled out in the same
    // steps that line() takes.
    const Case cases[] = {
        {"a larger font wins over an earlier mention in body text",
         {{line("See Intro below", 700, 11), line("INTRO", 500, 20)}},
         {h("Intro")},
         {{"Intro", 0, 514, -1}}},
        {"equal sizes: the first in reading order",
         {{line("Notes", 600, 11), line("more notes", 400, 11)}},
         {h("Notes")},
         {{"Notes", 0, 614, -1}}},
        {"occurrences above the heading before do not count; 2 points of tolerance do",
         {{line("Usage", 700, 20), line("Setup", 600, 20), line("Usage in body", 577, 11),
           line("Usage", 300, 16)},
          {line("Usage", 790, 11)}},
         {h("Setup"), h("Usage")},
         {{"Setup", 0, 614, -1}, {"Usage", 0, 314, -1}}},
        {"a later page counts wherever the text stands on it",
         {{line("One", 700, 20)}, {line("Two", 790, 20)}},
         {h("One"), h("Two")},
         {{"One", 0, 714, -1}, {"Two", 1, 800, -1}}},
        {"a heading that wraps is found by its first 18 characters",
         {{line("A heading long enou", 650, 16), line("gh to wrap", 630, 16)}},
         {h("A heading long enough to wrap")},
         {{"A heading long enough to wrap", 0, 664, -1}}},
        {"not found: the top of the first page, then just above the heading before",
         {{line("Found", 500, 16)}, {line("x", 700, 11)}},
         {h("Missing"), h("Found"), h("Also missing")},
         {{"Missing", 0, 800, -1}, {"Found", 0, 514, -1}, {"Also missing", 0, 500 - 16 * 1.2 + 14, -1}}},
        {"levels nest: 1 > 3 is a child, a following 2 its sibling",
         {{line("A", 700, 20), line("B", 600, 13), line("C", 500, 16)}},
         {h("A", 1), h("B", 3), h("C", 2)},
         {{"A", 0, 714, -1}, {"B", 0, 614, 0}, {"C", 0, 514, 0}}},
        {"2 then 0: both top level",
         {{line("A", 700, 16), line("B", 600, 16)}},
         {h("A", 2), h("B", 0)},
         {{"A", 0, 714, -1}, {"B", 0, 614, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinesIndex index;
        index.pages = c.pages;
        EXPECT_EQ(placesOf(plan(c.headings, index)), c.expected);
    }
}

TEST(PdfOutlinePlan, NoHeadingsOrNoPagesGiveNoOutline) {
    LinesIndex index;
    // The index has no pages yet, so the plan must come back empty before a page's height or text
    // is asked for; at() would throw here.
    EXPECT_TRUE(plan({h("A")}, index).empty());
    index.pages = {{line("A", 700, 16)}};
    EXPECT_TRUE(plan({}, index).empty());
}

TEST(PdfOutlinePlan, TheLabelIsTheHeadingsTitle) {
    LinesIndex index;
    index.pages = {{line("1.2 Methods", 700, 16)}};
    // The numbered text is what gets searched for and the title is what gets shown. Searching for
    // the title would find this line too, so the label is the telling check.
    auto entries = plan({{"1.2 Methods", 2, "Methods"}}, index);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Methods");
    EXPECT_EQ(entries[0].y, 714);
}

TEST(PdfPrintAnswer, ReadsLeniently) {
    // Only an answer that is no JSON object is refused outright; the cases below show faulty
    // fields falling back one by one.
    EXPECT_FALSE(readPrintAnswer(json(42)));
    EXPECT_FALSE(readPrintAnswer(json::array()));

    // Fields of the wrong type count as absent: a number is no title and an object is no list of
    // headings.
    auto a = readPrintAnswer(json::parse(R"({"title": 7, "headings": {"text": "x"}})"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->title);
    EXPECT_TRUE(a->headings.empty());

    // One heading that is no object spoils the list.
    a = readPrintAnswer(json::parse(R"({"title": "T", "headings": [{"text": "x"}, "y"]})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "T");
    EXPECT_TRUE(a->headings.empty());

    // The raw string leaves \t and \n for the JSON parser to turn into characters. Spaces and tabs
    // around a text are trimmed, a level that is not whole, such as 2.5, becomes 1, and a missing
    // title takes the trimmed text.
    a = readPrintAnswer(json::parse(
        R"({"headings": [{"text": " \tTabbed\t ", "level": 2.5}, {"text": "Two\n", "level": 3, "title": "Label"}, {}]})"));
    ASSERT_TRUE(a);
    // The empty object still counts as a heading, with empty text and level 1, unlike the bare
    // string above that emptied the whole list.
    ASSERT_EQ(a->headings.size(), 3u);
    EXPECT_EQ(a->headings[0].text, "Tabbed");
    EXPECT_EQ(a->headings[0].level, 1);
    EXPECT_EQ(a->headings[0].title, "Tabbed");
    EXPECT_EQ(a->headings[1].text, "Two\n");  // line breaks stay
    EXPECT_EQ(a->headings[1].level, 3);
    EXPECT_EQ(a->headings[1].title, "Label");
    EXPECT_EQ(a->headings[2].text, "");
    EXPECT_EQ(a->headings[2].level, 1);
}
