/*
 * Pins down both directions between file bytes and editor text. Decoding picks an encoding, takes
 * off a byte order mark and turns line ends into LF; encoding builds UTF-8 bytes with the wanted
 * line end and mark. The tables feed the decoder hand-made bytes, or text converted by GLib, and
 * compare every part of the answer. Decoding reports the line end and the mark beside the text
 * because encoding needs both to give a file back unchanged.
 */
#include "store/docio.h"

#include <gtest/gtest.h>
#include <glib.h>

namespace {

// Makes test input in a legacy charset. The bytes are counted by written, not by a terminating
// zero, and copied before g_free. When the conversion fails, the test is marked as failed and the
// caller goes on with an empty string.
std::string iconvFromUTF8(const std::string& text, const char* charset) {
    gsize written = 0;
    GError* error = nullptr;
    gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), charset, "UTF-8", nullptr, &written, &error);
    if (!out) {
        ADD_FAILURE() << "iconv to " << charset << ": " << (error ? error->message : "?");
        g_clear_error(&error);
        return {};
    }
    std::string bytes(out, written);
    g_free(out);
    return bytes;
}

// Right for ASCII alone, where each character becomes its byte and a zero: "hi" gives 68 00 69 00.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string utf16be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

const std::string kAscii40 = "A plain line of ASCII text, forty long.\n";  // 40 bytes

// bytes is the input; the rest is what decode must return. text has neither mark nor CR, while bom
// and eol remember them.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
    std::string enc;
    bool bom;
    std::string eol;
    bool utf8;
};

TEST(Decode, ByteOrderMarksAndUTF) {
    // With no line end to go by, eol falls back to LF. Both byte orders are reported under the one
    // name UTF-16.
    const DecodeCase cases[] = {
        {"empty", "", "", "UTF-8", false, "\n", true},
        {"utf8 mark only", "\xEF\xBB\xBF", "", "UTF-8", true, "\n", true},
        {"utf16 le mark only", "\xFF\xFE", "", "UTF-16", true, "\n", false},
        {"utf8 with mark", "\xEF\xBB\xBFh\xC3\xA9\r\nx\r\n", "h\xC3\xA9\nx\n", "UTF-8", true, "\r\n", true},
        {"utf16 le with mark", "\xFF\xFE" + utf16le("hi\n"), "hi\n", "UTF-16", true, "\n", false},
        {"utf16 be with mark", "\xFE\xFF" + utf16be("hi\r"), "hi\n", "UTF-16", true, "\r", false},
        {"utf16 le without mark", utf16le(kAscii40), kAscii40, "UTF-16", false, "\n", false},
        {"utf16 be without mark", utf16be(kAscii40), kAscii40, "UTF-16", false, "\n", false},
        {"plain utf8", "# Title\n\nCaf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n", "# Title\n\nCaf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n",
         "UTF-8", false, "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DocIO::Text> t = DocIO::decode(c.bytes);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->text, c.text);
        EXPECT_EQ(t->enc, c.enc);
        EXPECT_EQ(t->bom, c.bom);
        EXPECT_EQ(t->eol, c.eol);
        EXPECT_EQ(t->utf8, c.utf8);
    }
}

// A zero byte marks UTF-16 or a file that is not text: such bytes never open
// as a document full of NULs.
TEST(Decode, BytesWithZerosAreUTF16OrNotText) {
    // The literals with zeros inside pass their length, since a std::string made from a bare char
    // pointer would stop at the first zero.
    const std::pair<const char*, std::string> binary[] = {
        // A sample under eight bytes is never taken for UTF-16.
        {"short with zeros", std::string("a\0b\0c\0", 6)},
        {"a file of zeros", std::string(65536, '\0')},
        {"prose with one zero", kAscii40 + std::string(1, '\0') + kAscii40},
        {"utf8 mark then a zero", std::string("\xEF\xBB\xBFh\0i", 6)},
        {"latin 1 with a zero", std::string("caf\xE9\0 cr\xE8me br\xFBl\xE9", 13)},
    };
    for (const auto& [name, bytes] : binary) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DocIO::decode(bytes).has_value());
    }
    std::optional<DocIO::Text> t = DocIO::decode(utf16le(kAscii40));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->text, kAscii40);
}

TEST(Decode, MarkBeforeInvalidUTF8IsNotAMark) {
    // E9 followed by a space is not valid UTF-8, so the first three bytes lose their meaning as a
    // mark and the whole is read in a legacy encoding. The literals are split because a hex escape
    // takes in every hex digit after it: \xBF joined to caf would read as one number.
    std::optional<DocIO::Text> t = DocIO::decode("\xEF\xBB\xBF" "caf\xE9 cr\xE8me br\xFBl\xE9" "e, d\xE9j\xE0 vu, na\xEFve fa\xE7" "ade");
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(t->bom);
    EXPECT_FALSE(t->utf8);
    EXPECT_NE(t->enc, "UTF-8");
}

TEST(Decode, FirstBlockLooksUTF16ButRestIsNot) {
    // 4096 bytes of UTF-16 LE, then a lone high surrogate: the zero-byte rule
    // fires but the conversion fails, and bytes with zeros are nothing else.
    std::string bytes = utf16le(std::string(2048, 'a')) + std::string("\x00\xD8" "abc", 5);
    // The tail is 00 D8 61 62 63. D800 must be followed by a low surrogate, but 61 62 reads as
    // 6261, and the last byte is half a unit.
    EXPECT_FALSE(DocIO::decode(bytes).has_value());
}

TEST(Decode, LegacyEncodingsOfRealProse) {
    const std::string chineseSimplified =
        "\xE6\x98\xA5\xE5\xA4\xA9\xE6\x9D\xA5\xE4\xBA\x86\xEF\xBC\x8C\xE5\xB1\xB1\xE4\xB8\x8A\xE7\x9A\x84\xE8\x8A\xB1\xE9\x83\xBD\xE5\xBC\x80\xE4\xBA\x86\xE3\x80\x82"
        "\xE6\x88\x91\xE4\xBB\xAC\xE5\x9C\xA8\xE6\xB2\xB3\xE8\xBE\xB9\xE6\x95\xA3\xE6\xAD\xA5\xEF\xBC\x8C\xE8\xB0\x88\xE8\xAE\xBA\xE7\x9D\x80\xE5\x86\x99\xE4\xBD\x9C\xE5\x92\x8C\xE7\x94\x9F\xE6\xB4\xBB\xE3\x80\x82\n";
    const std::string chineseTraditional =
        "\xE6\x98\xA5\xE5\xA4\xA9\xE4\xBE\x86\xE4\xBA\x86\xEF\xBC\x8C\xE5\xB1\xB1\xE4\xB8\x8A\xE7\x9A\x84\xE8\x8A\xB1\xE9\x83\xBD\xE9\x96\x8B\xE4\xBA\x86\xE3\x80\x82"
        "\xE6\x88\x91\xE5\x80\x91\xE5\x9C\xA8\xE6\xB2\xB3\xE9\x82\x8A\xE6\x95\xA3\xE6\xAD\xA5\xEF\xBC\x8C\xE8\xAB\x87\xE8\xAB\x96\xE8\x91\x97\xE5\xAF\xAB\xE4\xBD\x9C\xE5\x92\x8C\xE7\x94\x9F\xE6\xB4\xBB\xE3\x80\x82\n";
    const std::string japanese =
        "\xE6\x98\xA5\xE3\x81\x8C\xE6\x9D\xA5\xE3\x81\xA6\xE3\x80\x81\xE5\xB1\xB1\xE3\x81\xAE\xE8\x8A\xB1\xE3\x81\x8C\xE5\x92\xB2\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"
        "\xE7\xA7\x81\xE3\x81\x9F\xE3\x81\xA1\xE3\x81\xAF\xE5\xB7\x9D\xE3\x81\xAE\xE3\x81\xBB\xE3\x81\xA8\xE3\x82\x8A\xE3\x82\x92\xE6\x95\xA3\xE6\xAD\xA9\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x8C\xE3\x82\x89\xE3\x80\x81\xE6\x9B\xB8\xE3\x81\x8F\xE3\x81\x93\xE3\x81\xA8\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6\xE8\xA9\xB1\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\n";
    // The long dash is byte 97 in Windows-1252 but a control character in ISO Latin 1, which sets
    // the two apart.
    const std::string western = "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve fa\xC3\xA7" "ade.\r\n";
    struct Case {
        std::string utf8;
        const char* charset;
        const char* enc;
    } cases[] = {
        {chineseSimplified + chineseSimplified, "GB18030", "GB18030"},
        {chineseTraditional + chineseTraditional, "BIG5", "Big5"},
        {japanese + japanese, "SHIFT_JIS", "Shift JIS"},
        {western + western, "WINDOWS-1252", "Windows Latin 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enc);
        std::string bytes = iconvFromUTF8(c.utf8, c.charset);
        std::optional<DocIO::Text> t = DocIO::decode(bytes);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->enc, c.enc);
        EXPECT_FALSE(t->utf8);
        EXPECT_FALSE(t->bom);
        // Encoding with the found line end must give the UTF-8 source again, which checks text and
        // eol in one step; the western sample is the one with CRLF.
        EXPECT_EQ(DocIO::encode(t->text, t->eol, false), c.utf8);
    }
}

// The most frequent kind wins, and every line end becomes LF. In a tie LF beats CRLF and CRLF
// beats CR: \r\r\n holds one CR and one CRLF, so the answer is CRLF and the text is two LFs.
TEST(DetectEOL, Table) {
    const struct {
        std::string in, out, eol;
    } cases[] = {
        {"a\r\nb\r\nc\n", "a\nb\nc\n", "\r\n"},
        {"a\r\nb\n", "a\nb\n", "\n"},
        {"a\r\nb\r", "a\nb\n", "\r\n"},
        {"a\rb\rc\n", "a\nb\nc\n", "\r"},
        {"no line end", "no line end", "\n"},
        {"ends in cr\r", "ends in cr\n", "\r"},
        {"\r\r\n", "\n\n", "\r\n"},
        {"", "", "\n"},
    };
    for (const auto& c : cases) {
        DocIO::EOLResult r = DocIO::detectEOL(std::string_view(c.in));
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.eol, c.eol) << c.in;
    }
}

// A CRLF already in the text is not doubled when CRLF is asked for. With LF it stays as it is, and
// with no line end given even a lone CR goes out untouched.
TEST(Encode, LineEndsAndMark) {
    EXPECT_EQ(DocIO::encode("a\nb\n", std::string("\r\n"), false), "a\r\nb\r\n");
    EXPECT_EQ(DocIO::encode("a\r\nb\n", std::string("\r\n"), false), "a\r\nb\r\n");
    EXPECT_EQ(DocIO::encode("a\r\nb\n", std::string("\n"), false), "a\r\nb\n");
    EXPECT_EQ(DocIO::encode("a\nb", std::string("\r"), true), "\xEF\xBB\xBF" "a\rb");
    EXPECT_EQ(DocIO::encode("a\rb\n", std::nullopt, false), "a\rb\n");
}

// Holds for files with one kind of line end. A mixed one is made uniform: a\r\nb\r\nc\n decodes
// with CRLF and would come back ending in \r\n.
TEST(Codec, RoundTripKeepsBytes) {
    const std::string files[] = {
        "\xEF\xBB\xBF# T\r\n\r\nbody \xE2\x9C\x93\r\n",
        "# T\rline\r",
        "plain\nlines\n",
    };
    for (const auto& bytes : files) {
        std::optional<DocIO::Text> t = DocIO::decode(bytes);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(DocIO::encode(t->text, t->eol, t->bom), bytes);
    }
}

TEST(EncodingName, Table) {
    EXPECT_EQ(DocIO::encodingName(DocIO::Encoding::Windows1252), "Windows Latin 1");
    EXPECT_EQ(DocIO::encodingName(DocIO::Encoding::ShiftJIS), "Shift JIS");
    EXPECT_EQ(DocIO::encodingName(DocIO::Encoding::ISOLatin1), "ISO Latin 1");
    EXPECT_EQ(DocIO::encodingName(DocIO::Encoding::MacRoman), "Mac Roman");
}

}  // namespace
