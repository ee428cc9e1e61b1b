/*
 * Pins the three steps that decide whether a downloaded update may be used: hashing a file,
 * writing a release out as the text that gets signed, and checking an archive against both. The
 * early tests fix the digest and the statement text on their own. ArchiveTest then builds one
 * correctly signed release around a small file on disk, and its single test changes one thing at a
 * time in a copy. Each row names the exact result expected, so a checksum failure and a signature
 * failure can't be mistaken for each other.
 */
#include "update/verify.h"

#include "platform/bookmark.h"
#include "tests/support/release_kit.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using platform::bookmark::base64Encode;
using update::ArchiveCheck;

using testsupport::SigningKey;

std::string sha256Of(const std::string& bytes) {
    return testsupport::sha256Hex(bytes);
}

// The empty file has a digest of its own, while a path that can't be read gives nullopt, so a
// caller can tell the two apart.
TEST(VerifyTest, HashesWholeFilesAcrossChunks) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir / "empty", ""));
    ASSERT_TRUE(testsupport::writeFile(dir / "abc", "abc"));
    std::string large;
    // 31 and 251 share no factor, so the pattern repeats only every 251 bytes, and a block of a
    // power-of-two size that is dropped, repeated or swapped would change the digest. The odd
    // length also makes the last block of any even size a partial one.
    for (int i = 0; i < 200003; ++i)
        large += static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(testsupport::writeFile(dir / "large", large));

    // These two literals are the well-known SHA-256 values of empty input and of "abc", so they
    // hold the function to the standard without leaning on the test helper that the large file is
    // compared with.
    EXPECT_EQ(update::sha256OfFile(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(update::sha256OfFile(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(update::sha256OfFile(dir / "large"), sha256Of(large));
    EXPECT_EQ(update::sha256OfFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(update::sha256OfFile(dir.path()), std::nullopt);  // a folder reads as an error
}

// Each field becomes a line of name, length, colon and value, in a fixed order. The length counts
// UTF-8 bytes, not characters: the three characters of the Chinese notes give 9, and the line
// break inside the English notes counts towards their 16.
TEST(VerifyTest, TheSignedStatementHasAFixedForm) {
    // The release tool writes this exact text; changing it breaks every
    // signature already published.
    update::Release release;
    release.version = "1.4.0";
    release.build = 42;
    release.url = "https://example.org/r";
    release.zipUrl = "https://example.org/r.zip";
    // The capitals come out unchanged in the statement, so the digest is signed exactly as it is
    // spelled in the release.
    release.zipSha256 = "AB12";
    release.notesEn = "Faster.\nSmaller.";
    release.notesZh = "更快。";
    // The signature is made over the statement and so can't be part of it; the expected text has
    // no line for this value.
    release.releaseSig = "not part of it";
    EXPECT_EQ(update::releaseStatement(release),
              "noravi release\n"
              "version 5:1.4.0\n"
              "build 2:42\n"
              "url 21:https://example.org/r\n"
              "zip_url 25:https://example.org/r.zip\n"
              "zip_sha256 4:AB12\n"
              "notes_en 16:Faster.\nSmaller.\n"
              "notes_zh 9:更快。\n");
    // Unset fields keep their line with length 0, so the number and order of lines don't depend on
    // which fields a release has. An unset build is an empty value, not a number.
    update::Release bare;
    bare.version = "2";
    bare.url = "u";
    EXPECT_EQ(update::releaseStatement(bare),
              "noravi release\nversion 1:2\nbuild 0:\nurl 1:u\nzip_url 0:\nzip_sha256 0:\nnotes_en 0:\nnotes_zh 0:\n");
    // The minus sign is part of the value, so -3 has length 2.
    bare.build = -3;
    EXPECT_NE(update::releaseStatement(bare).find("\nbuild 2:-3\n"), std::string::npos);
}

TEST(VerifyTest, NoValueCanPassForAnother) {
    // Notes that carry what would be the next field's line: with the length
    // in front of each value, the two releases still differ.
    update::Release plain;
    plain.version = "1.4.0";
    plain.url = "https://example.org/r";
    plain.notesEn = "Faster.";
    plain.notesZh = "Call us.";
    update::Release smuggled = plain;
    // Without lengths the two texts could read alike up to the end of the Chinese notes. With
    // them, plain has "notes_en 7:" and this one "notes_en 27:", as the added line break and 19
    // characters now count as English notes.
    smuggled.notesEn = "Faster.\nnotes_zh 8:Call us.";
    smuggled.notesZh.reset();
    update::Release moved = plain;
    // The same trick in an earlier field: the address grows from 21 to 32 bytes, so its line
    // starts "url 32:" and no longer matches plain.
    moved.url = "https://example.org/r\nzip_url 0:";
    EXPECT_NE(update::releaseStatement(plain), update::releaseStatement(smuggled));
    EXPECT_NE(update::releaseStatement(plain), update::releaseStatement(moved));
    // Absent and empty are the same to the offer, and to the statement.
    update::Release empty = plain;
    empty.zipUrl = "";
    EXPECT_EQ(update::releaseStatement(plain), update::releaseStatement(empty));
}

// Holds a release that passes the check as it stands. Rows work on copies of it, so a failing
// result comes from the row's own change.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no row is judged with
        // unusable keys or without the archive file.
        ASSERT_TRUE(maker.valid() && stranger.valid());
        ASSERT_TRUE(testsupport::writeFile(archive, archiveBytes));
        digest = sha256Of(archiveBytes);
        release.version = "1.4.0";
        release.build = 42;
        release.url = "https://example.org/r";
        release.zipUrl = "https://example.org/r.zip";
        release.zipSha256 = digest;
        release.notesEn = "Faster.";
        // Signing comes last because the statement covers the fields set above; setting one of
        // them afterwards would make even the unchanged release fail.
        release.releaseSig = maker.signBase64(update::releaseStatement(release));
    }

    SigningKey maker, stranger;
    testsupport::TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above this path,
    // which is built from it.
    const std::string archive = dir / "update.zip";
    // The explicit length 5 keeps the zero byte; built from the bare literal, the string would end
    // after four bytes.
    const std::string archiveBytes = std::string("PK\x03\x04\0", 5) + " a bundle";
    std::string digest;
    update::Release release;
};

// When digest and signature are both wrong, the checksum is what gets reported: putting in another
// archive's digest also breaks the signature, yet that row expects checksumMismatch. Rows that
// expect signatureInvalid therefore leave a digest that matches the file.
TEST_F(ArchiveTest, AcceptsOnlyTheAnnouncedArchiveSignedByTheTrustedKey) {
    struct Row {
        const char* what;
        // Receives the row's own copies of the release, the public key and the archive path, and
        // may alter any of them before the check runs.
        std::function<void(update::Release&, std::string& key, std::string& path)> change;
        ArchiveCheck expected;
    };
    const Row rows[] = {
        {"as released", [](auto&, auto&, auto&) {}, ArchiveCheck::ok},
        {"digest in capitals with white space, as signed",
         [&](update::Release& r, auto&, auto&) {
             std::string upper = digest;
             for (char& c : upper)
                 c = static_cast<char>(g_ascii_toupper(c));
             // The file comparison ignores letter case and surrounding white space, but the
             // signature covers the text as written, so the release has to be signed again after
             // this change.
             r.zipSha256 = " " + upper + "\n";
             r.releaseSig = maker.signBase64(update::releaseStatement(r));
         },
         ArchiveCheck::ok},
        {"digest in capitals, signed in small letters",
         [&](update::Release& r, auto&, auto&) {
             std::string upper = digest;
             for (char& c : upper)
                 c = static_cast<char>(g_ascii_toupper(c));
             // Not signed again: the digest still matches the file, but the signature was made
             // over the small letters.
             r.zipSha256 = upper;
         },
         ArchiveCheck::signatureInvalid},
        {"another archive's digest",
         [](update::Release& r, auto&, auto&) { r.zipSha256 = sha256Of("something else"); },
         ArchiveCheck::checksumMismatch},
        {"no digest", [](update::Release& r, auto&, auto&) { r.zipSha256.reset(); }, ArchiveCheck::checksumMismatch},
        {"malformed digest", [](update::Release& r, auto&, auto&) { r.zipSha256 = "abc"; },
         ArchiveCheck::checksumMismatch},
        {"archive missing", [&](auto&, auto&, std::string& path) { path = dir / "gone.zip"; },
         ArchiveCheck::checksumMismatch},
        {"archive changed after release",
         [&](auto&, auto&, std::string& path) {
             // Writes a second file instead of touching the shared archive, which the rows after
             // this one still need unchanged.
             path = dir / "changed.zip";
             ASSERT_TRUE(testsupport::writeFile(path, archiveBytes + "!"));
         },
         ArchiveCheck::checksumMismatch},
        {"signed by another key",
         [&](update::Release& r, auto&, auto&) { r.releaseSig = stranger.signBase64(update::releaseStatement(r)); },
         ArchiveCheck::signatureInvalid},
        {"another trusted key", [&](auto&, std::string& key, auto&) { key = stranger.publicKeyBase64(); },
         ArchiveCheck::signatureInvalid},
        {"version changed", [](update::Release& r, auto&, auto&) { r.version = "1.5.0"; },
         ArchiveCheck::signatureInvalid},
        {"build changed", [](update::Release& r, auto&, auto&) { r.build = 43; }, ArchiveCheck::signatureInvalid},
        {"build dropped", [](update::Release& r, auto&, auto&) { r.build.reset(); }, ArchiveCheck::signatureInvalid},
        {"release page changed", [](update::Release& r, auto&, auto&) { r.url = "https://evil.example/r"; },
         ArchiveCheck::signatureInvalid},
        {"archive address changed", [](update::Release& r, auto&, auto&) { r.zipUrl = "https://evil.example/r.zip"; },
         ArchiveCheck::signatureInvalid},
        {"notes changed", [](update::Release& r, auto&, auto&) { r.notesEn = "Your licence expired."; },
         ArchiveCheck::signatureInvalid},
        {"notes added in another language", [](update::Release& r, auto&, auto&) { r.notesZh = "您的许可证已过期。"; },
         ArchiveCheck::signatureInvalid},
        {"signature for another archive with the feed's digest replaced",
         [&](update::Release& r, auto&, auto&) {
             // The signature is genuine and from the right key, but for a release with another
             // digest. As r keeps the real digest, the checksum passes and only the signature can
             // fail.
             update::Release other = r;
             other.zipSha256 = sha256Of("something else");
             r.releaseSig = maker.signBase64(update::releaseStatement(other));
         },
         ArchiveCheck::signatureInvalid},
        // The statement copies of noravi made before the release statement
        // check: it leaves the notes and addresses unsigned.
        {"signature over version, build and digest alone",
         [&](update::Release& r, auto&, auto&) {
             // The right key signs this text and its values match the release, so it fails purely
             // because its form differs from releaseStatement.
             r.releaseSig = maker.signBase64("noravi update\nversion 1.4.0\nbuild 42\nsha256 " + digest + "\n");
         },
         ArchiveCheck::signatureInvalid},
        {"no signature", [](update::Release& r, auto&, auto&) { r.releaseSig.reset(); }, ArchiveCheck::signatureInvalid},
        {"signature not base64",
         [](update::Release& r, auto&, auto&) { *r.releaseSig = "!" + r.releaseSig->substr(1); },
         ArchiveCheck::signatureInvalid},
        {"signature cut short", [](update::Release& r, auto&, auto&) { r.releaseSig = r.releaseSig->substr(0, 80); },
         ArchiveCheck::signatureInvalid},
        {"signature empty", [](update::Release& r, auto&, auto&) { r.releaseSig = ""; },
         ArchiveCheck::signatureInvalid},
        {"trusted key not base64", [](auto&, std::string& key, auto&) { key = "not a key!"; },
         ArchiveCheck::signatureInvalid},
        {"trusted key of the wrong length", [](auto&, std::string& key, auto&) { key = base64Encode(std::string(31, 'k')); },
         ArchiveCheck::signatureInvalid},
        {"no trusted key", [](auto&, std::string& key, auto&) { key.clear(); }, ArchiveCheck::signatureInvalid},
    };
    for (const auto& row : rows) {
        // Fresh copies for every row keep one row's changes out of the next, so rows can be added
        // or reordered freely.
        update::Release changed = release;
        std::string key = maker.publicKeyBase64();
        std::string path = archive;
        row.change(changed, key, path);
        EXPECT_EQ(update::verifyArchive(path, changed, key), row.expected) << row.what;
    }
}

}  // namespace
