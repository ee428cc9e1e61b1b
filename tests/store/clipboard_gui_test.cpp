// The clipboard marks through the real GdkClipboard of an X display.
#include "platform/pasteboard.h"
#include "store/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

using nlohmann::json;

namespace {

// Runs the main loop until cond holds or the time is up.
bool spinUntil(const std::function<bool()>& cond, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

void spinFor(double seconds) {
    spinUntil([] { return false; }, seconds);
}

struct Info {
    bool own = false;
    json ext;
};

Info info() {
    bool done = false;
    Info out;
    FS::clipInfo([&](bool own, json ext) {
        out.own = own;
        out.ext = std::move(ext);
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return out;
}

std::optional<std::string> readType(const char* type) {
    bool done = false;
    std::optional<std::string> out;
    platform::pasteboard().read({type}, [&](std::vector<std::optional<std::string>> got) {
        out = got[0];
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return out;
}

GdkClipboard* systemClipboard() {
    return gdk_display_get_clipboard(gdk_display_get_default());
}

TEST(ClipboardGui, OwnCopyRoundTrip) {
    ASSERT_NE(gdk_display_get_default(), nullptr);
    FS::clipWrite("hello\nworld", std::string("<b>hello</b>"), true, std::string(R"({"a":1})"));
    Info i = info();
    EXPECT_TRUE(i.own);
    EXPECT_EQ(i.ext, json({{"a", 1}}));
    EXPECT_EQ(readType(platform::kPlainTextType), "hello\nworld");
    EXPECT_EQ(readType(platform::kHTMLType), "<b>hello</b>");
    EXPECT_EQ(readType("application/x-not-offered"), std::nullopt);

    // Other code puts different text there: not ours any more.
    gdk_clipboard_set_text(systemClipboard(), "someone else");
    i = info();
    EXPECT_FALSE(i.own);
    EXPECT_EQ(i.ext, json(nullptr));
    spinFor(1);  // let the passes of the copy above run out
}

TEST(ClipboardGui, PassRestoresMarksOnForeignContent) {
    FS::clipWrite("same text", std::nullopt, true, std::string("[1]"));
    // A clipboard manager takes the text over without the private types.
    gdk_clipboard_set_text(systemClipboard(), "same text\r\n");
    bool back = spinUntil([] { return info().own; }, 3);
    EXPECT_TRUE(back);
    EXPECT_EQ(info().ext, json({1}));
    EXPECT_EQ(readType(platform::kPlainTextType), "same text\r\n");
    spinFor(1);
}

TEST(ClipboardGui, SetClipboardAndForget) {
    FS::setClipboard("plain words");
    EXPECT_TRUE(info().own);
    FS::clipWrite("forgotten", std::nullopt, true, std::nullopt);
    FS::bumpCopyGeneration();
    gdk_clipboard_set_text(systemClipboard(), "forgotten");
    spinFor(1);
    EXPECT_FALSE(info().own);
}

}  // namespace
