// Spelling with the installed English dictionary: which word of a text is
// the first misspelled one, its guesses, and learning a word.
#include "platform/spell.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::spell::firstMisspelling;

TEST(Spell, FirstMisspelledWord) {
    ASSERT_TRUE(platform::spell::available()) << "no English dictionary installed";
    struct Case {
        const char* text;
        const char* miss;  // nullptr: nothing misspelled
    } cases[] = {
        {"", nullptr},
        {"receive", nullptr},
        {"The quick brown fox, again.", nullptr},
        {"recieve", "recieve"},
        {"the quick brwn fox jumpd", "brwn"},  // the first of two
        {"  (wrld)!", "wrld"},                 // punctuation around it
        {"1234 56.7 -- !!", nullptr},          // no words at all
        {"写作 かな 和 receive", nullptr},     // ideographs and kana are not checked
    };
    for (const auto& c : cases) {
        auto got = firstMisspelling(c.text);
        if (!c.miss) {
            EXPECT_FALSE(got) << c.text << " -> " << got->word;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(got->word, c.miss) << c.text;
    }
}

TEST(Spell, GuessesAreCapped) {
    auto got = firstMisspelling("recieve");
    ASSERT_TRUE(got);
    EXPECT_LE(got->guesses.size(), 5u);
    EXPECT_NE(std::find(got->guesses.begin(), got->guesses.end(), "receive"), got->guesses.end());
    auto two = firstMisspelling("recieve", 2);
    ASSERT_TRUE(two);
    EXPECT_LE(two->guesses.size(), 2u);
}

TEST(Spell, LearnedWordsCountAsRight) {
    ASSERT_TRUE(firstMisspelling("noravique"));
    EXPECT_TRUE(platform::spell::learn("noravique"));
    EXPECT_FALSE(firstMisspelling("noravique"));
    EXPECT_FALSE(platform::spell::learn(""));
}

}  // namespace
