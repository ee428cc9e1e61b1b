// Which navigations a document window's web view may make.
#include "web/navigation.h"

#include <gtest/gtest.h>

// In these rows a navigation stays in the window only for the program's own index page, as kind
// Other or Reload. Scheme and host match in either letter case and a query does no harm, but the
// path must match exactly: APP/index.html passes, app/Index.html does not.
TEST(Navigation, Table) {
    struct Case {
        const char* uri;
        NavKind kind;
        bool gesture;
        bool allow;
        // True only where a link was clicked with a gesture and leads to http, https or mailto.
        // Such a row still has allow false, as the address is opened elsewhere instead of loading
        // here; no row has both set.
        bool outside;
    } cases[] = {
        {"noravi-app://app/index.html", NavKind::Other, false, true, false},
        {"noravi-app://app/index.html", NavKind::Reload, false, true, false},
        {"NORAVI-APP://APP/index.html", NavKind::Reload, false, true, false},
        {"noravi-app://app/Index.html", NavKind::Reload, false, false, false},
        {"noravi-app://app/index.html", NavKind::LinkClicked, true, false, false},
        {"noravi-app://app/index.html", NavKind::BackForward, false, false, false},
        {"noravi-app://app/index.html", NavKind::FormSubmitted, false, false, false},
        {"noravi-app://app/other.html", NavKind::Other, false, false, false},
        {"noravi-app://evil/index.html", NavKind::Other, false, false, false},
        {"noravi-app://app/index.html?x=1", NavKind::Other, false, true, false},
        {"file:///opt/page/index.html", NavKind::Other, false, false, false},
        {"file:///opt/page/other.html", NavKind::Other, false, false, false},
        {"https://example.org/", NavKind::LinkClicked, true, false, true},
        {"HTTP://example.org/", NavKind::LinkClicked, true, false, true},
        {"mailto:a@example.org", NavKind::LinkClicked, true, false, true},
        {"https://example.org/", NavKind::LinkClicked, false, false, false},
        {"https://example.org/", NavKind::Other, true, false, false},
        {"ftp://example.org/f", NavKind::LinkClicked, true, false, false},
        {"file:///etc/passwd", NavKind::LinkClicked, true, false, false},
        {"javascript:alert(1)", NavKind::LinkClicked, true, false, false},
        {"", NavKind::Other, false, false, false},
    };
    for (const auto& c : cases) {
        NavDecision d = decideNavigation(c.uri, c.kind, c.gesture);
        // The kind is printed as a number beside the address because several rows share one
        // address and differ only in kind or gesture.
        EXPECT_EQ(d.allow, c.allow) << c.uri << " kind " << static_cast<int>(c.kind);
        EXPECT_EQ(d.openOutside, c.outside) << c.uri << " kind " << static_cast<int>(c.kind);
    }
}
