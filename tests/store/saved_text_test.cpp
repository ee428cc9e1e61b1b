// Applying a page's changes to the text kept from its last read or save.
#include "store/saved_text.h"

#include <gtest/gtest.h>

namespace {

using DocIO::applyTextChanges;
using DocIO::TextChange;

// "a", é (2 bytes), 中 (3 bytes), 😀 (4 bytes, two UTF-16 units), "z":
// six units in the page's measure.
const std::string kMixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";

TEST(SavedText, ChangesApplyWhereThePageCountsThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<TextChange> changes;
        std::string inserted;
        std::uint64_t oldLength, newLength;
        std::string expect;
    };
    const Case cases[] = {
        {"nothing", "abc", {}, "", 3, 3, "abc"},
        {"typed at the end", "abc", {{3, 3, 1}}, "d", 3, 4, "abcd"},
        {"typed at the start", "abc", {{0, 0, 2}}, "xy", 3, 5, "xyabc"},
        {"deleted", "abcdef", {{1, 3, 0}}, "", 6, 4, "adef"},
        {"several at once", "abcdef", {{0, 1, 1}, {2, 2, 2}, {5, 6, 0}}, "A12", 6, 7, "Ab12cde"},
        {"after every kind of character", kMixed, {{5, 5, 3}}, "\xE2\x82\xACok", 6, 9,
         "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x82\xACokz"},
        {"a four-byte character replaced", kMixed, {{3, 5, 1}}, "!", 6, 5, "a\xC3\xA9\xE4\xB8\xAD!z"},
        {"inserts of four bytes", "ab", {{1, 1, 2}, {2, 2, 2}}, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 2, 6,
         "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x81"},
        {"the whole replaced", "old", {{0, 3, 3}}, "new", 3, 3, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> got = applyTextChanges(c.text, c.changes, c.inserted, c.oldLength, c.newLength);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.expect);
        // The same where the text lies, when it has room, and undone back
        // to the very text it was.
        std::optional<DocIO::LocatedChanges> located =
            DocIO::locateTextChanges(c.text, c.changes, c.inserted, c.oldLength, c.newLength);
        ASSERT_TRUE(located);
        std::string text = c.text;
        text.reserve(text.size() + 16);
        const char* const where = text.data();
        std::optional<DocIO::TextUndo> undo = DocIO::applyLocatedChangesInPlace(text, *located, c.inserted);
        ASSERT_TRUE(undo);
        EXPECT_EQ(text, c.expect);
        EXPECT_EQ(text.data(), where);
        DocIO::undoTextChanges(text, *undo);
        EXPECT_EQ(text, c.text);
    }
}

// Changes are made where the text lies only when that never moves it (no
// room) and does not move its tail once per change for many of them; the
// text is then untouched, for a copy to take them.
TEST(SavedText, ChangesInPlaceOnlyWithRoomAndFewOfThem) {
    std::string text(64, 'a');
    text.shrink_to_fit();
    ASSERT_EQ(text.capacity(), 64u);
    const std::string original = text;
    struct Case {
        const char* name;
        std::vector<TextChange> changes;
        std::string inserted;
        std::uint64_t newLength;
    };
    std::vector<TextChange> many;
    for (std::uint64_t i = 0; i < 40; ++i)
        many.push_back({i, i + 1, 1});
    const Case cases[] = {
        {"no room", {{64, 64, 1}}, "b", 65},
        // Its size comes back, but it is larger half way.
        {"no room half way", {{0, 10, 0}, {20, 20, 10}}, "0123456789", 64},
        {"many", many, std::string(40, 'c'), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto located = DocIO::locateTextChanges(text, c.changes, c.inserted, 64, c.newLength);
        ASSERT_TRUE(located);
        EXPECT_FALSE(DocIO::applyLocatedChangesInPlace(text, *located, c.inserted));
        EXPECT_EQ(text, original);
        EXPECT_EQ(text.capacity(), 64u);
    }
}

TEST(SavedText, EachKeptTextHasARevisionOfItsOwn) {
    DocIO::SavedText a;
    DocIO::SavedText b;
    const std::uint64_t r1 = a.keep("/w/a.md", "one");
    const std::uint64_t r2 = b.keep("/w/b.md", "two");
    EXPECT_NE(r1, r2);
    ASSERT_TRUE(a.find(r1));
    EXPECT_EQ(*a.find(r1), "one");
    EXPECT_FALSE(a.find(r2));
    EXPECT_FALSE(a.find(0));
    const std::uint64_t r3 = a.keep("/w/a.md", "three");
    EXPECT_FALSE(a.find(r1));
    EXPECT_EQ(*a.find(r3), "three");
    a.forget();
    EXPECT_FALSE(a.find(r3));
}

// A text taken to be changed is the kept one, not a copy; it cannot be
// taken while someone reads it, and goes back only where no other was kept
// meanwhile.
TEST(SavedText, TakenTextsComeBackOnlyToTheirRevision) {
    DocIO::SavedText saved;
    const std::uint64_t r1 = saved.keep("/w/a.md", "one");
    {
        const auto reading = saved.find(r1);
        EXPECT_FALSE(saved.take(r1, "/w/a.md"));
    }
    EXPECT_FALSE(saved.take(r1, "/w/b.md"));
    std::optional<std::string> taken = saved.take(r1, "/w/a.md");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "one");
    EXPECT_FALSE(saved.find(r1));
    EXPECT_FALSE(saved.take(r1, "/w/a.md"));
    saved.giveBack(r1, "/w/a.md", std::move(*taken));
    ASSERT_TRUE(saved.find(r1, "/w/a.md"));
    EXPECT_EQ(*saved.find(r1), "one");

    taken = saved.take(r1, "/w/a.md");
    const std::uint64_t r2 = saved.keep("/w/a.md", "two");
    saved.giveBack(r1, "/w/a.md", std::move(*taken));
    EXPECT_FALSE(saved.find(r1));
    EXPECT_EQ(*saved.find(r2), "two");
}

}  // namespace
