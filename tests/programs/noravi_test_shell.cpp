// The program exactly as shipped, except that it serves the shell test page
// (tests/pages/shell) in place of the editor page.
#include "app/application.h"
#include "tests/support/test_pages.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (!testsupport::useTestPage("shell")) {
        std::fputs("the shell test page is missing\n", stderr);
        return 2;
    }
    return runNoravi(argc, argv);
}
