// The regrouped context menu as a plan over what WebKit offered.
#include "window/context_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ContextMenu::Entry;
using ContextMenu::Offered;

// "a, b | c" with "|" for separators; kept WebKit items by their title, the
// page's own copy and cut as "Copy*" and "Cut*", commands as title=command,
// a submenu as title[...].
std::string text(const std::vector<Entry>& entries, const std::vector<Offered>& offered) {
    std::string out;
    // Starts true so that the first entry gets no comma; after each separator the same holds for
    // the entry that follows.
    bool afterSeparator = true;
    for (const auto& e : entries) {
        if (e.type == Entry::Type::Separator) {
            // Separators are written out one for one, so a doubled, leading or trailing separator
            // in a plan shows up in the text and fails the comparison.
            out += " | ";
            afterSeparator = true;
            continue;
        }
        if (!afterSeparator)
            out += ", ";
        afterSeparator = false;
        switch (e.type) {
        // An offered entry carries only an index, so the list passed here must be the very one the
        // plan was made from.
        case Entry::Type::Offered: out += offered[e.offered].title; break;
        case Entry::Type::Copy:
        case Entry::Type::Cut: out += e.title + "*"; break;
        case Entry::Type::Command: out += e.title + "=" + e.command; break;
        // The submenu goes through the same function, which is why its own separators appear as
        // "|" inside the brackets.
        case Entry::Type::Submenu: out += e.title + "[" + text(e.submenu, offered) + "]"; break;
        // Never reached, as separators left the loop above; it keeps the switch complete over the
        // entry types.
        case Entry::Type::Separator: break;
        }
    }
    return out;
}

// The titles depend on OQ_LANG, so each test starts in English whatever the machine's language,
// and the variable is removed afterwards.
class ContextMenuPlan : public ::testing::Test {
protected:
    void SetUp() override { setenv("OQ_LANG", "en", 1); }
    void TearDown() override { unsetenv("OQ_LANG"); }
};

// The third value marks an item as the real copy or cut. Paste leaves it at its default and is
// kept as offered.
const Offered kCopy{"Copy", "Copy", Offered::Clip::Copy};
const Offered kCut{"Cut", "Cut", Offered::Clip::Cut};
const Offered kPaste{"Paste", "Paste"};

// The groups come in a fixed order, whatever order WebKit offered: spelling, table, Add Thought,
// clipboard, formats, look up. A group without entries leaves no separator behind. Add Thought and
// the formats appear even when nothing was offered.
TEST_F(ContextMenuPlan, Groups) {
    const std::string formats = "Bold=bold, Italic=italic, Highlight=highlight, Link=link";
    struct Case {
        const char* what;
        // The first text is the item's identifier, the second its title. An item with the
        // identifier "Copy" but no clip mark, titled "Copy as Markdown", is dropped, so the
        // identifier alone does not make it the copy that is replaced.
        std::vector<Offered> offered;
        bool table;
        std::string want;
    } cases[] = {
        {"nothing offered", {}, false, "Add Thought=addThought | " + formats},
        {"look up, copy, services, inspect",
         {{"LookUp", "Look Up “word”"}, kCopy, {"Services", "Services"}, {"InspectElement", "Inspect Element"}},
         false,
         "Add Thought=addThought | Copy* | " + formats + " | Look Up “word”"},
        {"spelling first, ignore dropped, cut and copy replaced",
         {{"SpellingGuess", "word"}, {"SpellingGuess", "ward"}, {"IgnoreSpelling", "Ignore Spelling"},
          {"LearnSpelling", "Learn Spelling"}, kCut, kCopy, kPaste},
         false,
         "word, ward, Learn Spelling | Add Thought=addThought | Cut*, Copy*, Paste | " + formats},
        {"no guesses", {{"NoGuessesFound", "No Guesses Found"}}, false,
         "No Guesses Found | Add Thought=addThought | " + formats},
        {"copy-like items that copy another way are dropped",
         {{"Copy", "Copy as Markdown"}, {"CopyPlain", "Copy as Plain Text"},
          {"PasteAsPlainText", "Paste As Plain Text"}, {"PasteAndMatchStyle", "Paste and Match Style"},
          {"CopyLinkToClipboard", "Copy Link Address"}},
         false,
         "Add Thought=addThought | Paste and Match Style, Copy Link Address | " + formats},
        {"select all, navigation and custom items are dropped",
         {{"SelectAll", "Select All"}, {"Other", ""}, {"my-action", ""}}, false,
         "Add Thought=addThought | " + formats},
        {"a title that begins with Look Up", {{"Other", "Look Up in Dictionary"}}, false,
         "Add Thought=addThought | " + formats + " | Look Up in Dictionary"},
        {"table after spelling, before add thought",
         {{"SpellingGuess", "word"}, kPaste},
         true,
         "word | Table[Insert Row Above=table:rowAbove, Insert Row Below=table:rowBelow, "
         "Insert Column Left=table:colLeft, Insert Column Right=table:colRight | "
         "Delete Row=table:rowDelete, Delete Column=table:colDelete | "
         "Align Left=table:align:left, Align Center=table:align:center, Align Right=table:align:right] | "
         "Add Thought=addThought | Paste | " + formats},
    };
    for (const auto& c : cases) {
        auto p = ContextMenu::plan(c.offered, c.table);
        EXPECT_EQ(text(p.entries, c.offered), c.want) << c.what;
        // The plan also reports whether the table submenu was put in, which must match the flag in
        // both directions.
        EXPECT_EQ(p.tableOffered, c.table) << c.what;
    }
}

// The 11 entries are Learn Spelling, separator, Add Thought, separator, Paste, Copy, separator and
// four formats. Grouping moves Learn Spelling from index 2 to the front, yet its entry still says
// 2. The replaced Copy keeps its index, 3, as well.
TEST_F(ContextMenuPlan, KeepsEachOfferedItemAtItsIndex) {
    std::vector<Offered> offered{{"Services", "Services"}, kPaste, {"LearnSpelling", "Learn Spelling"}, kCopy};
    auto p = ContextMenu::plan(offered, false);
    ASSERT_EQ(p.entries.size(), 11u);
    EXPECT_EQ(p.entries[0].type, Entry::Type::Offered);
    EXPECT_EQ(p.entries[0].offered, 2u);  // Learn Spelling
    EXPECT_EQ(p.entries[4].offered, 1u);  // Paste
    EXPECT_EQ(p.entries[5].type, Entry::Type::Copy);
    EXPECT_EQ(p.entries[5].offered, 3u);
}

TEST_F(ContextMenuPlan, SymbolsAndChineseTitles) {
    // Overrides the English set by SetUp; the titles follow the variable as it stands when the
    // plan is made, and TearDown removes it.
    setenv("OQ_LANG", "zh", 1);
    auto p = ContextMenu::plan({kCopy}, true);
    std::vector<std::pair<std::string, std::string>> got;  // title, symbol
    // Separators are skipped because they have neither title nor symbol to compare. The replaced
    // copy is listed with an empty symbol.
    for (const auto& e : p.entries)
        if (e.type != Entry::Type::Separator)
            got.emplace_back(e.title, e.symbol);
    std::vector<std::pair<std::string, std::string>> want{
        {"表格", "tablecells"}, {"添加想法", "bubble.left"}, {"拷贝", ""},         {"加粗", "bold"},
        {"斜体", "italic"},     {"高亮", "highlighter"},     {"链接", "link"},
    };
    EXPECT_EQ(got, want);
    // The first and last entries of the submenu are commands, not separators. The command stays
    // the same in each language; only the title is translated.
    EXPECT_EQ(p.entries[0].submenu.front().title, "在上方插入行");
    EXPECT_EQ(p.entries[0].submenu.back().title, "右对齐");
    EXPECT_EQ(p.entries[0].submenu.back().command, "table:align:right");
}

TEST(ContextMenuTable, HintIsFreshForOneAndAHalfSeconds) {
    using namespace std::chrono_literals;
    // The time is read once and passed in, so the ages are exact and a slow machine cannot change
    // the result.
    const auto now = AppDelegate::Clock::now();
    EXPECT_TRUE(ContextMenu::tableHintFresh("table", now - 1200ms, now));
    EXPECT_TRUE(ContextMenu::tableHintFresh("table", now, now));
    // The limit itself is already too old: 1200 ms is fresh, exactly 1500 ms is not.
    EXPECT_FALSE(ContextMenu::tableHintFresh("table", now - 1500ms, now));
    EXPECT_FALSE(ContextMenu::tableHintFresh("table", now - 2s, now));
    // However recent it is, the hint must be exactly "table"; an empty text or another letter case
    // does not count.
    EXPECT_FALSE(ContextMenu::tableHintFresh("", now, now));
    EXPECT_FALSE(ContextMenu::tableHintFresh("Table", now, now));
    // A default time point is the clock's zero, and it must count as stale even though the text is
    // right.
    EXPECT_FALSE(ContextMenu::tableHintFresh("table", AppDelegate::Clock::time_point{}, now));
}

}  // namespace
