#include "update/feed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(FeedTest, DecodesEveryMemberOfACompleteFeed) {
    const auto release = update::decodeRelease(R"({
        "version": "1.4.0", "build": 42, "url": "https://example.org/r",
        "zip_url": "https://example.org/r.zip", "zip_sha256": " ABCDEF ",
        "zip_sig": "c2ln", "notes_en": "Fixes", "notes_zh": "修复", "extra": [1, 2]
    })");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.4.0");
    EXPECT_EQ(release->build, 42);
    EXPECT_EQ(release->url, "https://example.org/r");
    EXPECT_EQ(release->zipUrl, "https://example.org/r.zip");
    EXPECT_EQ(release->zipSha256, " ABCDEF ");
    EXPECT_EQ(release->zipSig, "c2ln");
    EXPECT_EQ(release->notesEn, "Fixes");
    EXPECT_EQ(release->notesZh, "修复");
}

TEST(FeedTest, OptionalMembersMayBeMissingOrNull) {
    for (const char* body : {R"({"version":"1","url":"u"})",
                             R"({"version":"1","url":"u","build":null,"zip_url":null,"zip_sha256":null,)"
                             R"("zip_sig":null,"notes_en":null,"notes_zh":null})"}) {
        const auto release = update::decodeRelease(body);
        ASSERT_TRUE(release) << body;
        EXPECT_EQ(release->build, std::nullopt);
        EXPECT_EQ(release->zipUrl, std::nullopt);
        EXPECT_EQ(release->zipSha256, std::nullopt);
        EXPECT_EQ(release->zipSig, std::nullopt);
        EXPECT_EQ(release->notesEn, std::nullopt);
        EXPECT_EQ(release->notesZh, std::nullopt);
    }
}

TEST(FeedTest, BuildNumbersSpanTheSignedRange) {
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","build":-9223372036854775808})")->build, INT64_MIN);
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","build":9223372036854775807})")->build, INT64_MAX);
}

TEST(FeedTest, AnUnusableAnswerGivesNothing) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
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
        R"({"version":"1","url":"u","zip_sig":false})",
        R"({"version":"1","url":"u","notes_en":1})",
        R"({"version":"1","url":"u","notes_zh":[]})",
        R"({"version":"1","url":"u"} trailing)",
    };
    for (const char* body : bodies)
        EXPECT_EQ(update::decodeRelease(body), std::nullopt) << body;
    EXPECT_EQ(update::decodeRelease(R"({"version":"1","url":"u","extra":)" + deep + "}"), std::nullopt);
}

TEST(FeedTest, DigestsIgnoreCaseAndSurroundingWhiteSpace) {
    const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(update::normalizedDigest(hex), hex);
    EXPECT_EQ(update::normalizedDigest(upper), hex);
    EXPECT_EQ(update::normalizedDigest(" \t\n" + hex + "\r\n\xC2\xA0"), hex);
    EXPECT_EQ(update::normalizedDigest(hex.substr(1)), std::nullopt);
    EXPECT_EQ(update::normalizedDigest(hex + "0"), std::nullopt);
    EXPECT_EQ(update::normalizedDigest("g" + hex.substr(1)), std::nullopt);
    EXPECT_EQ(update::normalizedDigest(hex.substr(0, 32) + " " + hex.substr(33)), std::nullopt);
    EXPECT_EQ(update::normalizedDigest(""), std::nullopt);
}

}  // namespace
