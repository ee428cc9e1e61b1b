// The registry of modal windows: a window or a file chooser counts while it
// is up and stops counting when it is hidden, destroyed or released, and every
// change is announced.
#include "window/busy.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

void spin() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class Busy : public ::testing::Test {
protected:
    void SetUp() override {
        token_ = busy::subscribe([this] { ++changes_; });
    }
    void TearDown() override {
        busy::unsubscribe(token_);
        EXPECT_FALSE(busy::any()) << "a test left a modal window registered";
    }
    unsigned token_ = 0;
    int changes_ = 0;
};

TEST_F(Busy, AWindowCountsUntilHiddenOrDestroyed) {
    GtkWidget* w = gtk_window_new();
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    gtk_window_present(GTK_WINDOW(w));
    busy::track(G_OBJECT(w));
    busy::track(G_OBJECT(w));  // counted once
    EXPECT_TRUE(busy::any());
    EXPECT_EQ(busy::count(), 1u);
    EXPECT_EQ(changes_, 1);

    gtk_widget_set_visible(w, FALSE);
    EXPECT_FALSE(busy::any());
    EXPECT_EQ(changes_, 2);

    // Shown again and then destroyed: destruction ends it too.
    gtk_window_present(GTK_WINDOW(w));
    busy::track(G_OBJECT(w));
    EXPECT_TRUE(busy::any());
    gtk_window_destroy(GTK_WINDOW(w));
    spin();
    EXPECT_FALSE(busy::any());
    EXPECT_EQ(changes_, 4);
}

TEST_F(Busy, AFileChooserCountsUntilItsAnswerHidesIt) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("t", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    busy::track(G_OBJECT(chooser));
    EXPECT_TRUE(busy::any());
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    EXPECT_FALSE(busy::any());
    g_object_unref(chooser);
}

TEST_F(Busy, AnyObjectCountsUntilReleasedOrFinalized) {
    GObject* a = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GObject* b = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    busy::track(a);
    busy::track(b);
    EXPECT_EQ(busy::count(), 2u);
    busy::release(a);
    busy::release(a);  // no second announcement
    EXPECT_EQ(busy::count(), 1u);
    g_object_unref(b);
    EXPECT_FALSE(busy::any());
    EXPECT_EQ(changes_, 4);
    g_object_unref(a);  // released earlier: no weak reference is left behind
    EXPECT_EQ(changes_, 4);
}

}  // namespace
