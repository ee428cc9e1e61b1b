// A large document read in pieces: the pieces put back together are the
// kept text byte for byte, whatever character stands where a piece ends.
#include "bridge/doc_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Starts at offset 0 and follows each reply's "next" until it is null, joining the pieces on the
// way. After a failure it returns what it has so far.
std::string readAllPieces(const DocIO::SavedText& saved, std::uint64_t rev) {
    std::string out;
    std::uint64_t at = 0;
    // The cap turns a "next" that never advances into a test failure instead of a hang; the texts
    // here are only a few bytes longer than two full pieces.
    for (int n = 0; n < 100; ++n) {
        const nlohmann::json part = readPart(saved, rev, at);
        EXPECT_TRUE(part.contains("text")) << part.dump();
        if (!part.contains("text"))
            break;
        const std::string& piece = part["text"].get_ref<const std::string&>();
        EXPECT_LE(piece.size(), kTextPieceBytes);
        out += piece;
        if (part["next"].is_null())
            return out;
        // "next" is a byte offset into the whole text, so it must equal the bytes gathered so far:
        // no gap and no overlap.
        EXPECT_EQ(part["next"].get<std::uint64_t>(), out.size());
        at = part["next"].get<std::uint64_t>();
    }
    ADD_FAILURE() << "the pieces never end";
    return out;
}

TEST(TextPieces, PiecesMakeTheWholeTextWhereverACharacterFalls) {
    // A character of each width straddling the end of the first piece.
    const std::pair<const char*, std::string> cases[] = {
        {"ASCII", "a"},
        {"two bytes", "\xC3\xA9"},
        {"three bytes", "\xE4\xB8\xAD"},
        {"four bytes", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [name, ch] : cases) {
        for (std::size_t shift = 0; shift < ch.size(); ++shift) {
            SCOPED_TRACE(std::string(name) + " shifted by " + std::to_string(shift));
            // The character starts shift + 1 bytes before the piece limit. With four bytes and
            // shift 1, two bytes lie before the limit and two after; with shift 3 it just fits.
            std::string text(kTextPieceBytes - 1 - shift, 'x');
            text += ch + std::string(kTextPieceBytes + 3, 'y') + ch + "end";
            DocIO::SavedText saved;
            nlohmann::json read = {{"text", text}, {"stamp", nullptr}, {"eol", "\n"}};
            keepReadText(saved, "/w/doc.md", read);
            ASSERT_FALSE(read.contains("text"));
            // Despite its name, "pieces" holds the text's total length in bytes.
            EXPECT_EQ(read["pieces"], text.size());
            EXPECT_EQ(readAllPieces(saved, read["rev"].get<std::uint64_t>()), text);
        }
    }
}

TEST(TextPieces, SmallTextsComeWholeAndPiecesOfAnotherTextAreRefused) {
    DocIO::SavedText saved;
    nlohmann::json small = {{"text", "short"}};
    keepReadText(saved, "/w/doc.md", small);
    EXPECT_EQ(small["text"], "short");
    const auto rev = small["rev"].get<std::uint64_t>();
    EXPECT_EQ(*saved.find(rev), "short");

    // A read-only document is never saved: nothing is kept for it.
    nlohmann::json locked = {{"text", "other"}, {"readonly", "locked"}};
    keepReadText(saved, "/w/doc.md", locked);
    EXPECT_FALSE(locked.contains("rev"));
    EXPECT_EQ(*saved.find(rev), "short");

    // Keeping another text makes the earlier rev unreadable, so a reader cannot mix pieces of two
    // texts.
    saved.keep("/w/doc.md", "caf\xC3\xA9");
    EXPECT_TRUE(readPart(saved, rev, 0).contains("error")) << "a text no longer kept";
    const std::uint64_t now = saved.keep("/w/doc.md", "caf\xC3\xA9");
    // The last character fills bytes 3 and 4 of 5, so offset 4 splits it, 7 is beyond the end, and
    // 3 reads it whole.
    EXPECT_TRUE(readPart(saved, now, 4).contains("error")) << "inside a character";
    EXPECT_TRUE(readPart(saved, now, 7).contains("error")) << "past the end";
    EXPECT_EQ(readPart(saved, now, 3), nlohmann::json({{"text", "\xC3\xA9"}, {"next", nullptr}}));
}

}  // namespace
