// Which navigations a document window's web view may make.
#include "window/navigation.h"

#include <gtest/gtest.h>

// The page itself loads only as Other or Reload. The rows vary one thing at a time: scheme and
// host match in any case, the path must match exactly, and a query is ignored, so /index.html?x=1
// passes while /Index.html does not.
TEST(Navigation, Table) {
    struct Case {
        const char* uri;
        NavKind kind;
        bool gesture;
        bool bundleEmpty;
        bool allow;
        // No row sets this together with allow; where both are false, as for ftp or javascript
        // links, the navigation is simply dropped.
        bool outside;
    } cases[] = {
        {"noravi-app://app/index.html", NavKind::Other, false, false, true, false},
        {"noravi-app://app/index.html", NavKind::Reload, false, false, true, false},
        {"NORAVI-APP://APP/index.html", NavKind::Reload, false, false, true, false},
        {"noravi-app://app/Index.html", NavKind::Reload, false, false, false, false},
        {"noravi-app://app/index.html", NavKind::LinkClicked, true, false, false, false},
        {"noravi-app://app/index.html", NavKind::BackForward, false, false, false, false},
        {"noravi-app://app/index.html", NavKind::FormSubmitted, false, false, false, false},
        {"noravi-app://app/other.html", NavKind::Other, false, false, false, false},
        {"noravi-app://evil/index.html", NavKind::Other, false, false, false, false},
        {"noravi-app://app/index.html?x=1", NavKind::Other, false, false, true, false},
        {"file:///opt/page/index.html", NavKind::Other, false, true, true, false},
        {"file:///opt/page/index.html", NavKind::Other, false, false, false, false},
        {"file:///opt/page/other.html", NavKind::Other, false, true, false, false},
        {"https://example.org/", NavKind::LinkClicked, true, false, false, true},
        {"HTTP://example.org/", NavKind::LinkClicked, true, false, false, true},
        {"mailto:a@example.org", NavKind::LinkClicked, true, false, false, true},
        {"https://example.org/", NavKind::LinkClicked, false, false, false, false},
        {"https://example.org/", NavKind::Other, true, false, false, false},
        {"ftp://example.org/f", NavKind::LinkClicked, true, false, false, false},
        {"file:///etc/passwd", NavKind::LinkClicked, true, false, false, false},
        {"javascript:alert(1)", NavKind::LinkClicked, true, false, false, false},
        {"", NavKind::Other, false, false, false, false},
    };
    for (const auto& c : cases) {
        NavDecision d = decideNavigation(c.uri, c.kind, c.gesture, c.bundleEmpty);
        // Several rows share an address, so the kind is printed with it.
        EXPECT_EQ(d.allow, c.allow) << c.uri << " kind " << static_cast<int>(c.kind);
        EXPECT_EQ(d.openOutside, c.outside) << c.uri << " kind " << static_cast<int>(c.kind);
    }
}
