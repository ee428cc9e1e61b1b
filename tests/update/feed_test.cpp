/*
 * Checks the path of an update feed from JSON text to what can be shown. decodeRelease() either
 * gives a whole release or nothing, and it keeps strings as they were sent. Cleaning is left to
 * separate functions: normalizedDigest() for the checksum and cleanNotes() for the notes.
 * isPlainVersion() is tested together with the decoder, because a version it refuses makes the
 * whole feed unusable.
 */
#include "update/feed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(FeedTest, DecodesEveryMemberOfACompleteFeed) {
    // The spaces and capitals in zip_sha256 must survive decoding, and the unknown member "extra"
    // must do no harm.
    const auto release = update::decodeRelease(R"({
        "version": "1.4.0", "build": 42, "url": "https://example.org/r",
        "zip_url": "https://example.org/r.zip", "zip_sha256": " ABCDEF ",
        "release_sig": "c2ln", "notes_en": "Fixes", "notes_zh": "修复", "extra": [1, 2]
    })");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.4.0");
    EXPECT_EQ(release->build, 42);
    EXPECT_EQ(release->url, "https://example.org/r");
    EXPECT_EQ(release->zipUrl, "https://example.org/r.zip");
    EXPECT_EQ(release->zipSha256, " ABCDEF ");
    EXPECT_EQ(release->releaseSig, "c2ln");
    EXPECT_EQ(release->notesEn, "Fixes");
    EXPECT_EQ(release->notesZh, "修复");
}

TEST(FeedTest, OptionalMembersMayBeMissingOrNull) {
    // The first body leaves the optional members out and the second sets them to null; both must
    // decode to nullopt rather than to an empty string or zero.
    for (const char* body : {R"({"version":"1","url":"u"})",
                             R"({"version":"1","url":"u","build":null,"zip_url":null,"zip_sha256":null,)"
                             R"("release_sig":null,"notes_en":null,"notes_zh":null})"}) {
        const auto release = update::decodeRelease(body);
        ASSERT_TRUE(release) << body;
        EXPECT_EQ(release->build, std::nullopt);
        EXPECT_EQ(release->zipUrl, std::nullopt);
        EXPECT_EQ(release->zipSha256, std::nullopt);
        EXPECT_EQ(release->releaseSig, std::nullopt);
        EXPECT_EQ(release->notesEn, std::nullopt);
        EXPECT_EQ(release->notesZh, std::nullopt);
    }
}

TEST(FeedTest, BuildNumbersSpanTheSignedRange) {
    // The two ends of a signed 64-bit number. One more than the upper end, 9223372036854775808, is
    // among the refused bodies in the next test, so a build never wraps round.
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","build":-9223372036854775808})")->build, INT64_MIN);
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","build":9223372036854775807})")->build, INT64_MAX);
}

TEST(FeedTest, AnUnusableAnswerGivesNothing) {
    // Its brackets are balanced, so the JSON is valid and only the depth of 300 can make it fail.
    // The short array given as "extra" in the first test is accepted.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // A wrong type in an optional member spoils the whole feed; it is not treated as missing.
    // Nothing is converted: "7", 7.5 and true are no build numbers, and text after the closing
    // brace is refused.
    const char* const bodies[] = {
        "",
        "not json",
        R"(["version","url"])",
        R"("1.0")",
        R"({"url":"u"})",                          // no version
        R"({"version":"1"})",                      // no url
        R"({"version":null,"url":"u"})",
        R"({"version":1.0,"url":"u"})",
        R"({"version":"1","url":"u","build":"7"})",
        R"({"version":"1","url":"u","build":7.5})",
        R"({"version":"1","url":"u","build":9223372036854775808})",
        R"({"version":"1","url":"u","build":true})",
        R"({"version":"1","url":["u"]})",
        R"({"version":"1","url":"u","zip_url":5})",
        R"({"version":"1","url":"u","zip_sha256":{}})",
        R"({"version":"1","url":"u","release_sig":false})",
        R"({"version":"1","url":"u","notes_en":1})",
        R"({"version":"1","url":"u","notes_zh":[]})",
        R"({"version":"1","url":"u"} trailing)",
    };
    for (const char* body : bodies)
        EXPECT_EQ(update::decodeRelease(body), std::nullopt) << body;
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","extra":)" + deep + "}"), std::nullopt);
}

TEST(FeedTest, AVersionIsDigitsAndDots) {
    struct Case {
        std::string version;
        bool plain;
    };
    // Dots may only stand between digits, and the number of parts is free. The length is limited:
    // 32 characters pass and 33 do not.
    const Case cases[] = {
        {"1", true},
        {"1.4.0", true},
        {"2026.12.17.3", true},
        {std::string(32, '1'), true},
        {std::string(33, '1'), false},
        {"", false},
        {"v2.0", false},
        {"2.0-beta", false},
        {"1..2", false},
        {".1", false},
        {"1.", false},
        {"1.0\n\nUpdate now", false},
        {"1.0\u202E", false},
        {"\u0661.0", false},  // an Arabic-Indic digit
        {"1 .0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update::isPlainVersion(c.version), c.plain) << c.version;
        // Built through the JSON library, so line breaks and quotes in a version are escaped and
        // the feed itself stays valid. A refusal is then due to the version alone.
        const nlohmann::json feed = {{"version", c.version}, {"url", "u"}};
        EXPECT_EQ(update::decodeRelease(feed.dump()).has_value(), c.plain) << c.version;
    }
}

TEST(FeedTest, NotesLoseControlsAndInvisibleCharactersAndAreCut) {
    struct Case {
        const char* what;
        std::string notes, cleaned;
    };
    auto repeated = [](const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += piece;
        return text;
    };
    // The longest text that 60 lines may leave: 39 whole lines and a fortieth that ends in the
    // ellipsis, so 40 lines in all.
    const std::string forty = repeated("line\n", 39) + "line…";
    const Case cases[] = {
        {"plain text in both languages", "Faster.\n更快。", "Faster.\n更快。"},
        {"controls", std::string("a\x01" "b\x1b" "[31mc\x7f\r\n") + "\u0085d", "ab[31mc\nd"},
        {"tabs", "a\tb", "a b"},
        {"overrides, embeddings and isolates", "a\u202Eb\u202Ac\u2066d\u2069e\u202Cf", "abcdef"},
        {"zero-width spaces, joiners and direction marks",
         "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u061Cg\u2060h\uFEFFi", "abcdefghi"},
        {"line and paragraph separators break lines", "a\u2028b\u2029c", "a\nb\nc"},
        {"too long", std::string(5000, 'x'), std::string(update::kMaxNotesCharacters, 'x') + "…"},
        {"too long in characters, not bytes", std::string(3000, 'a') + "更",
         std::string(3000, 'a') + "…"},
        {"too many lines", repeated("line\n", 60), forty},
        {"too many lines, made with line separators", repeated("line\u2028", 60), forty},
        {"too many lines, made with paragraph separators", repeated("line\u2029", 60), forty},
        // What follows a wall of separators is cut, not pushed out of view.
        {"separators hiding the rest", "Update ready." + repeated("\u2028", 60) + "Your licence expired.",
         "Update ready." + repeated("\n", 39) + "…"},
        {"invisible characters do not count",
         repeated("\u200B", 5000) + std::string(update::kMaxNotesCharacters, 'x'),
         std::string(update::kMaxNotesCharacters, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::cleanNotes(c.notes), c.cleaned) << c.what;
}

TEST(FeedTest, NotesAreKeptAsTheFeedHasThem) {
    // The signature covers the notes as the feed has them; only the offer
    // cleans them.
    const auto release = update::decodeRelease(R"({"version":"1","url":"u","notes_en":"a\u202eb","notes_zh":"c\u0007d"})");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->notesEn, "a\u202Eb");
    EXPECT_EQ(release->notesZh, "c\u0007d");
}

TEST(FeedTest, DigestsIgnoreCaseAndSurroundingWhiteSpace) {
    // 64 hex digits, the length of a SHA-256 digest, in the lower case that the function returns.
    const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(update::normalizedDigest(hex), hex);
    EXPECT_EQ(update::normalizedDigest(upper), hex);
    // The bytes C2 A0 are a no-break space in UTF-8, so more than ASCII white space is trimmed.
    EXPECT_EQ(update::normalizedDigest(" \t\n" + hex + "\r\n\xC2\xA0"), hex);
    EXPECT_EQ(update::normalizedDigest(hex.substr(1)), std::nullopt);
    EXPECT_EQ(update::normalizedDigest(hex + "0"), std::nullopt);
    EXPECT_EQ(update::normalizedDigest("g" + hex.substr(1)), std::nullopt);
    // 32 + 1 + 31 is still 64 characters, so the length cannot be what refuses it: white space
    // inside a digest is not skipped.
    EXPECT_EQ(update::normalizedDigest(hex.substr(0, 32) + " " + hex.substr(33)), std::nullopt);
    EXPECT_EQ(update::normalizedDigest(""), std::nullopt);
}

}  // namespace
