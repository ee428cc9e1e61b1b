// Script text for page calls and the typed reading of request keys.
#include "bridge/page_request.h"
#include "web/js_encode.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using nlohmann::json;

TEST(PageEncoding, StringLiterals) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {"</script>", "\"<\\/script>\""},
        {"/a/b.md", "\"\\/a\\/b.md\""},
        {"Größe 文", "\"Größe 文\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        // A byte outside UTF-8 travels as two noncharacters (U+FDD7 U+FDEF).
        {"bad \xff byte", "\"bad \xef\xb7\x97\xef\xb7\xaf byte\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsString(c.in), c.out) << c.in;
}

TEST(PageEncoding, JsonText) {
    EXPECT_EQ(jsonText(nullptr), "null");
    EXPECT_EQ(jsonText(true), "true");
    EXPECT_EQ(jsonText(42), "42");
    EXPECT_EQ(jsonText("x/y"), "\"x\\/y\"");
    EXPECT_EQ(jsonText(json::array({1, "a"})), "[1,\"a\"]");
    EXPECT_EQ(jsonText(json{{"k/1", "</script>"}}), "{\"k\\/1\":\"<\\/script>\"}");
    EXPECT_EQ(jsonText(std::nan("")), "null");
    EXPECT_EQ(jsonText(json{{"a", json::array({1, INFINITY})}}), "null");
    EXPECT_EQ(jsonValue(std::nullopt), json(nullptr));
    EXPECT_EQ(jsonValue(std::string("x")), json("x"));
}

// File names need not be valid UTF-8. They reach the page as valid text and
// come back byte for byte; valid text is never touched.
TEST(PageEncoding, NamesThatAreNotUTF8GoToThePageAndBack) {
    const std::string names[] = {
        "caf\xe9.md",                 // Latin-1
        "\xe4\xb8",                    // a character cut short
        "\xed\xa0\x80 surrogate",       // a surrogate in UTF-8 form
        "\xef\xb7\x90\xff",              // one of the characters used for this, then a stray byte
        "\xff\xfe\x80\x80/\xc3\xa9/x",     // stray bytes beside a valid character
    };
    for (const auto& n : names) {
        const std::string page = pageText(n);
        EXPECT_TRUE(g_utf8_validate(page.data(), static_cast<gssize>(page.size()), nullptr)) << n;
        EXPECT_TRUE(hasPageBytes(page)) << n;
        EXPECT_EQ(pageBytes(page), n);
        // Joined with other text as the page joins paths.
        EXPECT_EQ(pageBytes("/w/" + page + "/sub.md"), "/w/" + n + "/sub.md");
        const json parsed = json::parse(jsonText(json{{"tree", json::array({{{"path", n}}})}, {n, 1}}));
        EXPECT_EQ(pageBytes(parsed["tree"][0]["path"].get<std::string>()), n);
        for (auto it = parsed.begin(); it != parsed.end(); ++it)
            if (it.key() != "tree") {
                EXPECT_EQ(pageBytes(it.key()), n);
            }
    }
    for (const std::string valid : {"", "plain.md", "Größe 文.md", "\xef\xb7\x90 alone", "\xef\xbf\xbd.md"}) {
        EXPECT_EQ(pageText(valid), valid);
        EXPECT_EQ(pageBytes(valid), valid);
    }
}

TEST(PageEncoding, NumbersIgnoreTheLocale) {
    // A German locale writes a decimal comma; script text must not.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(jsonText(json::array({66.5, 0.0})), "[66.5,0.0]");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(PageEncoding, MergeReplySourceWins) {
    json target{{"a", 1}, {"b", 2}};
    mergeReply(json{{"b", 3}, {"c", 4}}, target);
    EXPECT_EQ(target, (json{{"a", 1}, {"b", 3}, {"c", 4}}));
}

TEST(PageEncoding, FirstGraphemesKeepsClustersWhole) {
    EXPECT_EQ(firstGraphemes("abc", 60), "abc");
    EXPECT_EQ(firstGraphemes("abcdef", 3), "abc");
    // e + combining acute is one character; so is a flag of two code points.
    EXPECT_EQ(firstGraphemes("e\xcc\x81xyz", 2), "e\xcc\x81x");
    EXPECT_EQ(firstGraphemes("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaaz", 1), "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
}

TEST(PageEncoding, TypedKeys) {
    struct Case {
        json v;
        std::optional<bool> b;
        std::optional<std::int64_t> i;
        std::optional<double> n;
        std::optional<std::string> s;
    } cases[] = {
        {true, true, {}, {}, {}},
        {false, false, {}, {}, {}},
        {0, false, 0, 0.0, {}},
        {1, true, 1, 1.0, {}},
        {1.0, true, 1, 1.0, {}},
        {2, {}, 2, 2.0, {}},
        {7.5, {}, {}, 7.5, {}},
        {-3.0, {}, -3, -3.0, {}},
        {1e300, {}, {}, 1e300, {}},
        {"1", {}, {}, {}, "1"},
        {nullptr, {}, {}, {}, {}},
        {json::array({1}), {}, {}, {}, {}},
        {json::object(), {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonBool(c.v), c.b) << c.v;
        EXPECT_EQ(jsonInt(c.v), c.i) << c.v;
        EXPECT_EQ(jsonNumber(c.v), c.n) << c.v;
        EXPECT_EQ(jsonString(c.v), c.s) << c.v;
    }
    json body{{"cmd", "x"}, {"on", 1}, {"n", "no"}};
    PageRequest r{"x", 0, true, "", body};
    EXPECT_EQ(r.boolKey("on"), true);
    EXPECT_EQ(r.stringKey("n"), "no");
    EXPECT_EQ(r.intKey("missing"), std::nullopt);
    EXPECT_EQ(r.member("missing"), nullptr);
}
