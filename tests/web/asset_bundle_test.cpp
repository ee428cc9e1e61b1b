/*
 * Follows the packed page from files to answers. Records are written as a binary table, then
 * compressed, scrambled and stored as base64 text; unpacking reverses this into entries looked up
 * by name. The codec tests cover the round trip, the real packing tool and damaged input, which
 * yields fewer entries or none. The last tests look names up in the program's own bundle and turn
 * addresses into a body and type or an error, using a small set of entries made for the purpose.
 */
#include "web/app_scheme.h"
#include "web/asset_bundle.h"
#include "web/asset_codec.h"
#include "web/url_error.h"

#include "platform/gobject_ptr.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <string>

using AssetBundle::Entries;
using AssetBundle::Record;

namespace {

// Builds the record table by hand, so decodeRecords is tested against a layout written out here
// and not against encodeRecords. The count is passed separately so that a case can give one that
// disagrees with the records. One record "a" with data "1" and count 1 takes 12 bytes: 4 for the
// count, 2 and 1 for the name, 4 and 1 for the data.
std::string table(std::initializer_list<std::pair<std::string, std::string>> records,
                  std::uint32_t count) {
    std::string out;
    // Appends v in width bytes, highest byte first: be(5, 2) gives 0x00, then 0x05.
    auto be = [&](std::uint32_t v, int width) {
        for (int s = (width - 1) * 8; s >= 0; s -= 8)
            out.push_back(static_cast<char>((v >> s) & 0xff));
    };
    be(count, 4);
    for (const auto& [name, data] : records) {
        be(static_cast<std::uint32_t>(name.size()), 2);
        out += name;
        be(static_cast<std::uint32_t>(data.size()), 4);
        out += data;
    }
    return out;
}

// Includes zero, quotes, line breaks and sequences that aren't UTF-8, so any step that handles
// data as text would show up.
std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// The stored text the packing tool writes into its generated source: the
// string literals after the bundle's name, joined.
std::string storedTextOf(const std::string& source) {
    const auto nameStart = source.find("{\"");
    // The search starts two past the match to step over the brace and the opening quote, and so
    // finds the quote that closes the name.
    const auto nameEnd = source.find('"', nameStart + 2);
    const auto end = source.find("},", nameEnd);
    std::string text;
    bool inside = false;
    // Each quote switches between inside and outside a literal, so commas and line breaks between
    // literals are left out: "QUJD" followed by "REVG" gives QUJDREVG. This works because base64
    // text holds no quotes or backslashes.
    for (std::size_t i = nameEnd + 1; i < end; ++i) {
        if (source[i] == '"')
            inside = !inside;
        else if (inside)
            text += source[i];
    }
    return text;
}

}  // namespace

TEST(AssetCodec, PackUnpackRoundTrip) {
    // Covers binary data, a long run that compresses well, an empty file, nested folders and names
    // outside ASCII.
    const std::vector<Record> records = {
        {"index.html", "<!doctype html><p>hello</p>"},
        {"katex/fonts/KaTeX_Main-Regular.woff2", allBytes() + allBytes()},
        {"deep/er/still/file.js", std::string(100000, 'x')},
        {"empty.txt", ""},
        {"目录/文件 ü.css", "body{}"},
    };
    auto stored = AssetBundle::pack(records);
    ASSERT_TRUE(stored);
    const Entries entries = AssetBundle::unpack(*stored);
    // Equal sizes rule out extra entries; the lookups below then prove that each record is there
    // with its data.
    ASSERT_EQ(entries.size(), records.size());
    for (const auto& r : records)
        EXPECT_EQ(entries.at(r.name), r.data) << r.name;

    // The stored bytes are scrambled, not a bare DEFLATE stream of the table.
    auto bytes = AssetBundle::base64Decode(*stored);
    ASSERT_TRUE(bytes);
    // Scrambled bytes may fail to inflate or may by chance inflate to something else. Both are
    // accepted; only getting the plain table back is a failure.
    auto bare = AssetBundle::inflateRaw(*bytes);
    EXPECT_TRUE(!bare || *bare != AssetBundle::encodeRecords(records));

    // Line breaks and spaces in the text are skipped.
    std::string wrapped;
    // 60 is a multiple of 4, so each break falls between base64 groups. The last piece gets one
    // too, which covers white space at the end of the text.
    for (std::size_t i = 0; i < stored->size(); i += 60)
        wrapped += stored->substr(i, 60) + "\n  ";
    EXPECT_EQ(AssetBundle::unpack(wrapped), entries);
}

TEST(AssetCodec, PackingToolPacksAFolderTree) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir / "page/index.html", "<p>x</p>"));
    ASSERT_TRUE(testsupport::writeFile(dir / "page/katex/fonts/a.woff2", allBytes()));
    ASSERT_TRUE(testsupport::writeFile(dir / "page/empty", ""));
    ASSERT_TRUE(testsupport::writeFile(dir / "page/Ünïcode 名.js", "1;"));

    // NORAVI_BINARY_DIR has to be set in the test's environment, as the tool is looked up below
    // that folder.
    const std::string tool = std::string(std::getenv("NORAVI_BINARY_DIR")) + "/web/noravi-pack-assets";
    const std::string out = dir / "out.cpp";
    const std::string arg = "main=" + (dir / "page");
    // The arguments are the output file, the name used in the generated source, and one bundle
    // given as name=folder. The list must end in a null pointer, and the strings it points into
    // have to outlive the call.
    const char* argv[] = {tool.c_str(), out.c_str(), "packedForTest", arg.c_str(), nullptr};
    int status = -1;
    // Success here means only that the tool was started and waited for. Its own result is in
    // status, which the next check examines.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));

    std::string source;
    ASSERT_TRUE(testsupport::readFile(out, source));
    EXPECT_NE(source.find("packedForTestCount = 1;"), std::string::npos);
    const Entries entries = AssetBundle::unpack(storedTextOf(source));
    // Names are relative to the packed folder, with no "page/" in front. Comparing the whole set
    // also catches a file packed by mistake.
    EXPECT_EQ(entries, (Entries{{"index.html", "<p>x</p>"},
                                {"katex/fonts/a.woff2", allBytes()},
                                {"empty", ""},
                                {"Ünïcode 名.js", "1;"}}));
}

TEST(AssetCodec, RecordTableEdges) {
    struct Case {
        const char* what;
        std::string table;
        Entries expected;
    };
    const std::string cutThird = table({{"a", "1"}, {"b", "22"}, {"c", "333"}}, 3);
    // Reading stops at the first record that is cut short or has a bad name, and keeps those
    // before it; a good record after a bad one is not picked up. In the first case the cut leaves
    // one of the three data bytes of "c". The literal "\0\x05" "cc" is split because the hex
    // escape would otherwise take in the letters that follow.
    const Case cases[] = {
        {"count 3, third record cut short", cutThird.substr(0, cutThird.size() - 2),
         {{"a", "1"}, {"b", "22"}}},
        {"count 3, third name cut short", table({{"a", "1"}, {"b", "22"}}, 3) + std::string("\0\x05" "cc", 4),
         {{"a", "1"}, {"b", "22"}}},
        {"count 0", table({{"a", "1"}}, 0), {}},
        {"no complete count", std::string("\0\0\0", 3), {}},
        {"bytes after the last counted record", table({{"a", "1"}, {"b", "2"}}, 1), {{"a", "1"}}},
        {"later record of a name wins", table({{"a", "1"}, {"a", "2"}}, 2), {{"a", "2"}}},
        {"name not UTF-8 ends the reading", table({{"a", "1"}, {"\xff\xfe", "2"}, {"c", "3"}}, 3),
         {{"a", "1"}}},
        {"zero-byte entry", table({{"z", ""}}, 1), {{"z", ""}}},
        {"count larger than the table", table({{"a", "1"}}, 0xffffffffu), {{"a", "1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssetBundle::decodeRecords(c.table), c.expected) << c.what;
}

TEST(AssetCodec, UndecodableStoredTextIsEmpty) {
    auto valid = AssetBundle::pack({{"index.html", "x"}});
    ASSERT_TRUE(valid);
    // Each text breaks a different stage: base64 grouping or padding, the end of the compressed
    // stream, or its content.
    const std::string cases[] = {
        "",
        "abcde",                     // not whole groups
        "A===",                      // too much padding
        "AB=C",                      // data after padding
        valid->substr(0, valid->size() - 8),  // stream cut short
        AssetBundle::base64Encode("not deflate at all"),
    };
    for (const auto& text : cases)
        EXPECT_TRUE(AssetBundle::unpack(text).empty()) << text;
    // Shows that the uncut text does unpack, so the shortened one above is empty because of the
    // cut.
    EXPECT_EQ(AssetBundle::unpack(*valid).size(), 1u);
}

TEST(AssetCodec, Base64MatchesGLib) {
    // Lengths 1, 2 and 3 cover two, one and no padding characters; four bytes start a second
    // group.
    for (const std::string& s : {std::string(), std::string("f"), std::string("fo"),
                                 std::string("foo"), std::string("foob"), allBytes()}) {
        platform::GCharPtr expected(g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size()));
        EXPECT_EQ(AssetBundle::base64Encode(s), expected.get());
        EXPECT_EQ(AssetBundle::base64Decode(expected.get()), s);
    }
}

TEST(AssetBundle, MimeTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html; charset=utf-8"},  {"HTM", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"MJS", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},    {"woff2", "font/woff2"},
        {"woff", "font/woff"},                 {"ttf", "font/ttf"},
        {"svg", "image/svg+xml"},              {"png", "image/png"},
        {"jpg", "image/jpeg"},                 {"JPEG", "image/jpeg"},
        {"json", "application/json; charset=utf-8"},
        {"bin", "application/octet-stream"},   {"", "application/octet-stream"},
    };
    // Extensions are given without a dot and match in any letter case. An unknown or empty one
    // gets the general binary type.
    for (const auto& [ext, type] : cases)
        EXPECT_EQ(AssetBundle::assetMimeType(ext), type) << ext;
}

TEST(AssetBundle, ProgramBundleHoldsThePageAndKatex) {
    if (!AssetBundle::hasAnyEntry())
        GTEST_SKIP() << "built without a packed page";
    auto index = AssetBundle::data("index.html");
    ASSERT_TRUE(index);
    // Leading slashes are dropped, however many, so a URL path can be used as a name directly.
    // Letter case still matters, as the last check shows.
    EXPECT_EQ(AssetBundle::data("/index.html"), index);
    EXPECT_EQ(AssetBundle::data("//index.html"), index);
    EXPECT_NE(index->find("Content-Security-Policy"), std::string_view::npos);
    EXPECT_TRUE(AssetBundle::data("katex/katex.min.css"));
    EXPECT_TRUE(AssetBundle::data("katex/fonts/KaTeX_Main-Regular.woff2"));
    EXPECT_FALSE(AssetBundle::data("Index.html"));
}

TEST(AppScheme, AnswersFromTheBundle) {
    const Entries entries = {
        {"index.html", "<html>"},
        {"katex/katex.min.css", "css"},
        {"a.bin", "bin"},
        {"lib/x.MJS", "mjs"},
        {"zero.txt", ""},
        {"a...b.js", "dots"},
        {"sp ace/ü.js", "esc"},
    };
    // Stands in for the program's bundle, so this test also runs in a build without a packed page.
    auto lookup = [&](std::string_view name) { return AssetBundle::find(entries, name); };

    struct Case {
        const char* url;
        int error;
        const char* body;
        const char* type;
    };
    const char* html = "text/html; charset=utf-8";
    const char* js = "application/javascript; charset=utf-8";
    const char* octet = "application/octet-stream";
    // Scheme and host ignore letter case, but entry names don't. An empty path means index.html,
    // and query and fragment are cut off first, so "#a/../b" does no harm. Percent escapes are
    // decoded before the name is checked, so "%2e%2e" is refused like "..". Any ".." in the name
    // is refused, which is why a...b.js fails although it is among the entries. An empty entry is
    // still an answer, not a missing file.
    const Case cases[] = {
        {"noravi-app://app/index.html", 0, "<html>", html},
        {"noravi-app://app/", 0, "<html>", html},
        {"noravi-app://app", 0, "<html>", html},
        {"noravi-app://APP/index.html", 0, "<html>", html},
        {"NORAVI-APP://app/index.html", 0, "<html>", html},
        {"noravi-app://app/index.html?x=1#top", 0, "<html>", html},
        {"noravi-app://app/index.html#a/../b", 0, "<html>", html},
        {"noravi-app://app//katex/katex.min.css", 0, "css", "text/css; charset=utf-8"},
        {"noravi-app://app/katex%2Fkatex.min.css", 0, "css", "text/css; charset=utf-8"},
        {"noravi-app://app/sp%20ace/%C3%BC.js", 0, "esc", js},
        {"noravi-app://app/a.bin", 0, "bin", octet},
        {"noravi-app://app/lib/x.MJS", 0, "mjs", js},
        {"noravi-app://app/zero.txt", 0, "", octet},
        {"noravi-app://app/Index.html", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://app/missing.js", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://app/katex/../index.html", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://app/%2e%2e/index.html", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://app/a...b.js", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://app/index.html%00.js", UrlError::FileDoesNotExist, "", ""},
        {"noravi-app://other/index.html", UrlError::BadURL, "", ""},
        {"noravi-app:///index.html", UrlError::BadURL, "", ""},
        {"noravi-app:index.html", UrlError::BadURL, "", ""},
        {"https://app/index.html", UrlError::BadURL, "", ""},
        {"not a url", UrlError::BadURL, "", ""},
        {nullptr, UrlError::BadURL, "", ""},
    };
    for (const auto& c : cases) {
        // The null address needs a printable label for the failure message.
        const char* label = c.url ? c.url : "(no URL)";
        const AppSchemeAnswer a = AppSchemeHandler::answer(c.url, lookup);
        EXPECT_EQ(a.error, c.error) << label;
        // Body and type are compared only for answers without an error.
        if (c.error == 0) {
            EXPECT_EQ(a.body, c.body) << label;
            EXPECT_EQ(a.contentType, c.type) << label;
        }
    }
}
