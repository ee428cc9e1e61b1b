// main() for test programs that need GTK: a display must exist (the runner
// starts Xvfb) before any widget or web view is made.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    gtk_init();
    return RUN_ALL_TESTS();
}
