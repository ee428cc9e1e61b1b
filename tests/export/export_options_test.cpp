/*
 * Checks, without a window or page, the pure steps an export rests on. Stored JSON becomes typed
 * options and goes back to an in-memory defaults store. Base64 text is decoded by a strict decoder
 * that refuses malformed input and by a lenient one that skips line breaks. For HTML, style sheet
 * fonts become data URLs and KaTeX markers become style elements. The tests share no state, so
 * their order does not matter.
 */
#include "export/export_options.h"
#include "export/html_export.h"
#include "platform/bookmark.h"
#include "web/asset_codec.h"

#include <gtest/gtest.h>

#include <map>

using nlohmann::json;

TEST(ExportOptions, ReadsEachKeyOnlyWithItsType) {
    const ExportOptions defaults;
    struct Case {
        json stored;
        ExportOptions expected;
    };
    // Expected values are positional: paper, header, footer, h1break, hrbreak. Reordering the
    // struct's fields would silently change what these rows mean.
    const Case cases[] = {
        {json(nullptr), defaults},
        {json::array({1, 2}), defaults},
        {json::object(), {"a4", false, true, false, false}},
        {{{"paper", "letter"}, {"header", true}, {"footer", false}, {"h1break", true}, {"hrbreak", true}},
         {"letter", true, false, true, true}},
        // An unknown paper is kept as it is.
        {{{"paper", "legal"}}, {"legal", false, true, false, false}},
        // Values of the wrong type fall back one by one.
        {{{"paper", 4}, {"header", "yes"}, {"footer", 0}, {"h1break", true}, {"hrbreak", nullptr}},
         {"a4", false, true, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportOptions::fromJson(c.stored), c.expected) << c.stored.dump();
}

TEST(ExportOptions, StoresExactlyTheFiveKeys) {
    auto ud = platform::makeMemoryDefaults();
    EXPECT_EQ(ExportOptions::stored(*ud), ExportOptions{});
    // Paper, header, footer and h1break differ from their defaults here, so a value lost on the
    // way cannot pass as a default.
    const ExportOptions o{"legal", true, false, true, false};
    o.store(*ud);
    // Comparing the whole object also catches an extra key, which reading the options back would
    // not show.
    EXPECT_EQ(ud->get("exportOpts"),
              json({{"paper", "legal"}, {"header", true}, {"footer", false}, {"h1break", true}, {"hrbreak", false}}));
    EXPECT_EQ(ExportOptions::stored(*ud), o);
}

TEST(StrictBase64, RejectsWhatTheLenientDecoderSkips) {
    // The refused rows cover a space, a newline, a foreign character, a length that is no multiple
    // of four, padding in the middle and the URL-safe alphabet. Empty text is valid and decodes to
    // nothing.
    const std::pair<const char*, bool> cases[] = {
        {"UEsDBA==", true}, {"", true},          {"UEsD BA==", false}, {"UEsDBA==\n", false},
        {"UEs*DBA==", false}, {"UEsDB", false},  {"UE=sDBA=", false},  {"UEsDBA-_", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(platform::bookmark::base64DecodeStrict(text).has_value(), valid) << text;
    EXPECT_EQ(platform::bookmark::base64DecodeStrict("UEsDBA=="), std::string("PK\x03\x04", 4));
    // The lenient form still skips line breaks.
    EXPECT_EQ(AssetBundle::base64Decode("UEsD\nBA=="), std::string("PK\x03\x04", 4));
}

TEST(HtmlExport, FontsBecomeWoff2DataUrlsAndFallbacksGo) {
    const std::string css =
        "@font-face{font-family:A;src:url(fonts/A.woff2) format(\"woff2\"),url(fonts/A.woff) format(\"woff\"),"
        "url(fonts/A.ttf) format(\"truetype\");font-weight:400}"
        "@font-face{font-family:B;src:url(fonts/B.woff2) format(\"woff2\"),url(fonts/B.woff) format(\"woff\")}"
        "@font-face{font-family:C;src:url(fonts/Gone.woff2) format(\"woff2\"),url(fonts/Gone.woff) format(\"woff\")}"
        ".x{color:red}";
    // Keys are bare file names, since the lookup is asked without the "fonts/" of the CSS. The
    // bytes ff fe are not UTF-8 and must encode as "//4=", so font data has to pass through as raw
    // bytes.
    const std::map<std::string, std::string> fonts = {{"A.woff2", "aa"}, {"B.woff2", "\xff\xfe"}};
    const std::string out = HtmlExport::inlineWoff2Fonts(css, [&](const std::string& name) -> std::optional<std::string> {
        auto it = fonts.find(name);
        return it == fonts.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(out,
              "@font-face{font-family:A;src:url(data:font/woff2;base64,YWE=) format(\"woff2\");font-weight:400}"
              "@font-face{font-family:B;src:url(data:font/woff2;base64,//4=) format(\"woff2\")}"
              // A font that cannot be read keeps its sources.
              "@font-face{font-family:C;src:url(fonts/Gone.woff2) format(\"woff2\"),url(fonts/Gone.woff) format(\"woff\")}"
              ".x{color:red}");
}

TEST(HtmlExport, EveryMarkerGetsTheStyleSheet) {
    // No marker leaves the text alone, two markers each get a copy, and a marker cut off before
    // its "-->" stays as written.
    const std::pair<std::string, std::string> cases[] = {
        {"<p>x</p>", "<p>x</p>"},
        {"<!--OQ-KATEX--><b>", "<style>S</style><b>"},
        {"a<!--OQ-KATEX-->b<!--OQ-KATEX-->", "a<style>S</style>b<style>S</style>"},
        {"<!--OQ-KATEX", "<!--OQ-KATEX"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(HtmlExport::replaceKatexMarkers(in, "S"), out) << in;
}
