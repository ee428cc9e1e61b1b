/*
 * Checks how FS treats text beyond ASCII: composing, comparing and lower-casing it, and counting
 * what a reader sees as characters.
 */
#include "store/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, NormalisationAndCase) {
    EXPECT_EQ(FS::nfc("Cafe\u0301"), "Caf\u00e9");
    EXPECT_TRUE(FS::sameText("Cafe\u0301", "Caf\u00e9"));
    EXPECT_FALSE(FS::sameText("Cafe", "Caf\u00e9"));
    // Root lower-casing, not Turkish: I becomes i, and non-ASCII folds too.
    EXPECT_EQ(FS::lowerRoot("I \u00c9T\u00c9 \u0391"), "i \u00e9t\u00e9 \u03b1");
    // Invalid UTF-8 comes back untouched, never half-converted.
    const std::string bad = "A\xff\xfe";
    EXPECT_EQ(FS::nfc(bad), bad);
    EXPECT_EQ(FS::lowerRoot(bad), bad);
    EXPECT_FALSE(FS::isValidUTF8(bad));
}

TEST(Unicode, UserPerceivedCharacters) {
    EXPECT_EQ(FS::graphemeCount(""), 0u);
    EXPECT_EQ(FS::graphemeCount("abc"), 3u);
    EXPECT_EQ(FS::graphemeCount("e\u0301x"), 2u);
    EXPECT_EQ(FS::graphemeCount("\r\n"), 1u);
    // Two code points held by a zero-width joiner count as one character; the exclamation mark is
    // the second.
    EXPECT_EQ(FS::graphemeCount("\U0001F469\u200D\U0001F4BB!"), 2u);
    // Offsets are in bytes: e takes one and U+0301 two, so character 1 starts at 3. An index past
    // the end gives the length.
    EXPECT_EQ(FS::graphemeOffset("e\u0301x", 1), 3u);
    EXPECT_EQ(FS::graphemeOffset("\u4e2d\u6587", 1), 3u);
    EXPECT_EQ(FS::graphemeOffset("ab", 5), 2u);
}

}  // namespace
