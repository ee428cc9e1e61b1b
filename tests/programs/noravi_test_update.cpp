// The program as shipped with the shell test page, asking the update feed
// named by NORAVI_TEST_FEED, whose certificate comes from the authority in
// NORAVI_TEST_FEED_CA.
#include "app/application.h"
#include "tests/support/test_pages.h"
#include "update/release.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* feed = std::getenv("NORAVI_TEST_FEED");
    const char* ca = std::getenv("NORAVI_TEST_FEED_CA");
    if (!feed || !ca || !testsupport::useTestPage("shell")) {
        std::fputs("NORAVI_TEST_FEED, NORAVI_TEST_FEED_CA or the shell test page is missing\n", stderr);
        return 2;
    }
    update::useFeedForTesting(feed, ca);
    return runNoravi(argc, argv);
}
