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
    }
}

// Changes that do not fit the kept text are refused, never applied in part:
// the page then sends its whole text.
TEST(SavedText, ChangesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        std::vector<TextChange> changes;
        std::string inserted;
        std::uint64_t oldLength, newLength;
    };
    const Case cases[] = {
        {"the kept text is shorter than the page's", {{0, 0, 1}}, "x", 7, 8},
        {"the kept text is longer than the page's", {{0, 0, 1}}, "x", 5, 6},
        {"past the end", {{6, 7, 0}}, "", 6, 5},
        {"out of order", {{3, 3, 1}, {1, 1, 1}}, "xy", 6, 8},
        {"overlapping", {{1, 3, 0}, {2, 4, 0}}, "", 6, 3},
        {"backwards", {{3, 1, 0}}, "", 6, 4},
        {"inside the four-byte character", {{4, 4, 1}}, "x", 6, 7},
        {"an insert ends inside a character", {{0, 0, 1}}, "\xF0\x9F\x98\x80", 6, 7},
        {"inserts left over", {{0, 0, 1}}, "xy", 6, 7},
        {"inserts short", {{0, 0, 3}}, "xy", 6, 9},
        {"the result is not the page's length", {{0, 0, 1}}, "x", 6, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(applyTextChanges(kMixed, c.changes, c.inserted, c.oldLength, c.newLength));
    }
}

TEST(SavedText, EachKeptTextHasARevisionOfItsOwn) {
    DocIO::SavedText a;
    DocIO::SavedText b;
    const std::uint64_t r1 = a.keep("/w/a.md", std::make_shared<const std::string>("one"));
    const std::uint64_t r2 = b.keep("/w/b.md", std::make_shared<const std::string>("two"));
    EXPECT_NE(r1, r2);
    ASSERT_TRUE(a.find(r1));
    EXPECT_EQ(*a.find(r1), "one");
    EXPECT_FALSE(a.find(r2));
    EXPECT_FALSE(a.find(0));
    const std::uint64_t r3 = a.keep("/w/a.md", std::make_shared<const std::string>("three"));
    EXPECT_FALSE(a.find(r1));
    EXPECT_EQ(*a.find(r3), "three");
    a.forget();
    EXPECT_FALSE(a.find(r3));
}

}  // namespace
