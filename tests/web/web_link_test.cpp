// Which links the page may open outside the program, and exactly what is
// handed to the browser or mail program.
#include "web/web_link.h"

#include <gtest/gtest.h>

namespace {

TEST(WebLink, OnlyWebAndMailAddressesPass) {
    struct Case {
        const char* text;
        const char* opened;  // nullptr: nothing is opened
    } cases[] = {
        {"https://example.com/a?q=1#f", "https://example.com/a?q=1#f"},
        {"http://example.com", "http://example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"HTTPS://Example.com/x", "https://Example.com/x"},  // the scheme test ignores case
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://example.com/ü", "https://example.com/%C3%BC"},
        // Not an address as it stands: escaped once, then it parses.
        {"http://example.com/100%zz", "http://example.com/100%25zz"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(document.cookie)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"noravi-app://app/index.html", nullptr},
        {"oq-img:///home/a.png", nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr},
        {"example.com", nullptr},  // no scheme
        {"/etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = checkedWebURL(c.text);
        if (!c.opened) {
            EXPECT_FALSE(got) << c.text << " -> " << *got;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.opened) << c.text;
    }
}

}  // namespace
