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

TEST(VerifyTest, HashesWholeFilesAcrossChunks) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir / "empty", ""));
    ASSERT_TRUE(testsupport::writeFile(dir / "abc", "abc"));
    std::string large;
    for (int i = 0; i < 200003; ++i)
        large += static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(testsupport::writeFile(dir / "large", large));

    EXPECT_EQ(update::sha256OfFile(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(update::sha256OfFile(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(update::sha256OfFile(dir / "large"), sha256Of(large));
    EXPECT_EQ(update::sha256OfFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(update::sha256OfFile(dir.path()), std::nullopt);  // a folder reads as an error
}

TEST(VerifyTest, TheSignedStatementHasAFixedForm) {
    // Release tooling produces this exact text; changing it breaks every
    // signature already published.
    EXPECT_EQ(update::updateStatement("1.4.0", 42, "ab12"), "noravi update\nversion 1.4.0\nbuild 42\nsha256 ab12\n");
    EXPECT_EQ(update::updateStatement("1.4.0", std::nullopt, "ab12"), "noravi update\nversion 1.4.0\nbuild \nsha256 ab12\n");
    EXPECT_EQ(update::updateStatement("2", -3, "ff"), "noravi update\nversion 2\nbuild -3\nsha256 ff\n");
}

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(maker.valid() && stranger.valid());
        ASSERT_TRUE(testsupport::writeFile(archive, archiveBytes));
        digest = sha256Of(archiveBytes);
        release.version = "1.4.0";
        release.build = 42;
        release.url = "https://example.org/r";
        release.zipSha256 = digest;
        release.zipSig = maker.signBase64(update::updateStatement("1.4.0", 42, digest));
    }

    SigningKey maker, stranger;
    testsupport::TempDir dir;
    const std::string archive = dir / "update.zip";
    const std::string archiveBytes = std::string("PK\x03\x04\0", 5) + " a bundle";
    std::string digest;
    update::Release release;
};

TEST_F(ArchiveTest, AcceptsOnlyTheAnnouncedArchiveSignedByTheTrustedKey) {
    struct Row {
        const char* what;
        std::function<void(update::Release&, std::string& key, std::string& path)> change;
        ArchiveCheck expected;
    };
    const Row rows[] = {
        {"as released", [](auto&, auto&, auto&) {}, ArchiveCheck::ok},
        {"digest in capitals with white space",
         [&](update::Release& r, auto&, auto&) {
             std::string upper = digest;
             for (char& c : upper)
                 c = static_cast<char>(g_ascii_toupper(c));
             r.zipSha256 = " " + upper + "\n";
         },
         ArchiveCheck::ok},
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
             path = dir / "changed.zip";
             ASSERT_TRUE(testsupport::writeFile(path, archiveBytes + "!"));
         },
         ArchiveCheck::checksumMismatch},
        {"signed by another key",
         [&](update::Release& r, auto&, auto&) {
             r.zipSig = stranger.signBase64(update::updateStatement("1.4.0", 42, digest));
         },
         ArchiveCheck::signatureInvalid},
        {"another trusted key", [&](auto&, std::string& key, auto&) { key = stranger.publicKeyBase64(); },
         ArchiveCheck::signatureInvalid},
        {"version changed", [](update::Release& r, auto&, auto&) { r.version = "1.5.0"; },
         ArchiveCheck::signatureInvalid},
        {"build changed", [](update::Release& r, auto&, auto&) { r.build = 43; }, ArchiveCheck::signatureInvalid},
        {"build dropped", [](update::Release& r, auto&, auto&) { r.build.reset(); }, ArchiveCheck::signatureInvalid},
        {"signature for another archive with the feed's digest replaced",
         [&](update::Release& r, auto&, auto&) {
             r.zipSig = maker.signBase64(update::updateStatement("1.4.0", 42, sha256Of("something else")));
         },
         ArchiveCheck::signatureInvalid},
        {"no signature", [](update::Release& r, auto&, auto&) { r.zipSig.reset(); }, ArchiveCheck::signatureInvalid},
        {"signature not base64", [](update::Release& r, auto&, auto&) { *r.zipSig = "!" + r.zipSig->substr(1); },
         ArchiveCheck::signatureInvalid},
        {"signature cut short", [](update::Release& r, auto&, auto&) { r.zipSig = r.zipSig->substr(0, 80); },
         ArchiveCheck::signatureInvalid},
        {"signature empty", [](update::Release& r, auto&, auto&) { r.zipSig = ""; }, ArchiveCheck::signatureInvalid},
        {"trusted key not base64", [](auto&, std::string& key, auto&) { key = "not a key!"; },
         ArchiveCheck::signatureInvalid},
        {"trusted key of the wrong length", [](auto&, std::string& key, auto&) { key = base64Encode(std::string(31, 'k')); },
         ArchiveCheck::signatureInvalid},
        {"no trusted key", [](auto&, std::string& key, auto&) { key.clear(); }, ArchiveCheck::signatureInvalid},
    };
    for (const auto& row : rows) {
        update::Release changed = release;
        std::string key = maker.publicKeyBase64();
        std::string path = archive;
        row.change(changed, key, path);
        EXPECT_EQ(update::verifyArchive(path, changed, key), row.expected) << row.what;
    }
}

}  // namespace
