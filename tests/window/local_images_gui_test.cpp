// Local pictures through a real window: the "oq-img" scheme as the page sees
// it (loads and failed loads), and the picture commands readImage,
// saveImage, pickImage and takePictures.
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "platform/gobject_ptr.h"
#include "platform/pasteboard.h"
#include "web/asset_bundle.h"
#include "window/local_images.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

namespace {

using namespace testsupport;
using nlohmann::json;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A real 3×2 PNG.
std::string pngBytes() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    std::string out;
    cairo_surface_write_to_png_stream(s, appendBytes, &out);
    cairo_surface_destroy(s);
    return out;
}

// The PNG followed by zeros up to `size` bytes, without using the room.
void paddedPng(const std::string& path, off_t size) {
    ASSERT_TRUE(writeFile(path, pngBytes()));
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

class LocalImagesGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeFile(folder / "assets/My Pic.PNG", pngBytes()));
        ASSERT_TRUE(writeFile(folder / "图片.png", pngBytes()));
        ASSERT_TRUE(writeFile(folder / "notes.txt", pngBytes()));  // picture bytes, wrong name
        ASSERT_TRUE(writeFile(outside / "denied.png", pngBytes()));
        win = openTestWindow(app, folder.path());
        ASSERT_TRUE(win);
    }

    // naturalWidth of each URL as an <img> in the page, -1 for a failed load.
    std::vector<int> widths(const std::vector<std::string>& urls) {
        auto r = callAsync(win->web(),
                           "const load = (u) => new Promise((done) => {"
                           "  const i = new Image();"
                           "  i.onload = () => done(i.naturalWidth);"
                           "  i.onerror = () => done(-1);"
                           "  i.src = u; });"
                           "return await Promise.all(urls.map(load));",
                           json{{"urls", urls}}, 120s);
        EXPECT_TRUE(r.ok) << r.error;
        return r.ok ? r.value.get<std::vector<int>>() : std::vector<int>(urls.size(), -2);
    }

    TempDir folder;
    TempDir outside;
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

TEST_F(LocalImagesGui, SchemeServesWhatTheWindowMayShow) {
    paddedPng(folder / "limit.png", LocalImages::kServeLimit);
    paddedPng(folder / "over.png", LocalImages::kServeLimit + 1);
    const std::string f = folder.path();
    struct Case {
        std::string url;
        bool loads;
    } cases[] = {
        {"oq-img://local" + f + "/assets/My%20Pic.PNG", true},
        {"oq-img://LOCAL" + f + "/assets/My%20Pic.PNG", true},
        {"oq-img://local" + f + "/%E5%9B%BE%E7%89%87.png", true},
        {"oq-img://local" + f + "/limit.png", true},
        {"oq-img://local" + f + "/over.png", false},
        {"oq-img://local" + f + "/notes.txt", false},
        {"oq-img://local" + outside.path() + "/denied.png", false},
        {"oq-img://elsewhere" + f + "/assets/My%20Pic.PNG", false},
        {"oq-img://local" + f + "/missing.png", false},
        {"oq-img://local" + f + "/assets/My%00Pic.PNG", false},
    };
    std::vector<std::string> urls;
    for (const auto& c : cases)
        urls.push_back(c.url);
    auto got = widths(urls);
    ASSERT_EQ(got.size(), urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (cases[i].loads)
            EXPECT_EQ(got[i], 3) << urls[i];
        else
            EXPECT_EQ(got[i], -1) << urls[i];
    }
}

TEST_F(LocalImagesGui, PicturesBesideTheDocumentAndAfterAGrant) {
    const std::string url = "oq-img://local" + outside.path() + "/denied.png";
    EXPECT_EQ(widths({url}), std::vector<int>{-1});
    app.authorize(outside.path(), AppDelegate::Grant::Dirs);
    EXPECT_EQ(widths({url}), std::vector<int>{3});
}

TEST_F(LocalImagesGui, ReadImage) {
    // The limit itself is the scheme's, tested there; one byte over fails here.
    ASSERT_TRUE(writeFile(folder / "small.jpg", "abc"));
    paddedPng(folder / "over.png", LocalImages::kServeLimit + 1);
    auto r = request(*win, "{cmd: 'readImage', path: " + json(folder / "assets/My Pic.PNG").dump() + "}");
    ASSERT_TRUE(r && r->is_object());
    EXPECT_EQ((*r)["mime"], "image/png");
    auto b64 = (*r)["b64"].get<std::string>();
    EXPECT_EQ(b64.find('\n'), std::string::npos);
    gsize len = 0;
    guchar* raw = g_base64_decode(b64.c_str(), &len);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), pngBytes());
    g_free(raw);

    r = request(*win, "{cmd: 'readImage', path: " + json(folder / "small.jpg").dump() + "}");
    EXPECT_EQ(r, json({{"b64", "YWJj"}, {"mime", "image/jpeg"}}));

    for (const std::string& p : {folder / "over.png", outside / "denied.png", folder / "notes.txt",
                                 folder / "missing.png", std::string("assets/My Pic.PNG")}) {
        r = request(*win, "{cmd: 'readImage', path: " + json(p).dump() + "}");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, json(nullptr)) << p;
    }
}

// For the Word export, an SVG asked for with a width also comes drawn as
// PNG, with its own size; nothing else is drawn.
TEST_F(LocalImagesGui, ReadImageDrawsAnSvgWhenAskedTo) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\">"
                            "<rect width=\"120\" height=\"60\" fill=\"red\"/></svg>";
    ASSERT_TRUE(writeFile(folder / "chart.svg", svg));
    ASSERT_TRUE(writeFile(folder / "broken.svg", "<svg"));
    auto ask = [&](const std::string& name, const std::string& how) {
        auto r = request(*win, "{cmd: 'readImage', path: " + json(folder / name).dump() + how + "}");
        return r ? *r : json("no answer");
    };
    json r = ask("chart.svg", ", drawWidth: 100");
    EXPECT_EQ(r["mime"], "image/svg+xml");
    EXPECT_EQ(r["b64"], AssetBundle::base64Encode(svg));
    EXPECT_EQ(r["width"], 120);
    EXPECT_EQ(r["height"], 60);
    ASSERT_TRUE(r["png"].is_string());
    gsize len = 0;
    platform::GCharPtr png(reinterpret_cast<char*>(g_base64_decode(r["png"].get<std::string>().c_str(), &len)));
    const std::string bytes(png.get(), len);
    ASSERT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // The header's width and height: 100 pixels wide at most, the shape kept.
    auto be32 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(std::make_pair(be32(16), be32(20)), std::make_pair(100u, 50u));
    // Not asked for, or not drawable: the file alone.
    EXPECT_FALSE(ask("chart.svg", "").contains("png"));
    r = ask("broken.svg", ", drawWidth: 100");
    EXPECT_FALSE(r.contains("png"));
    EXPECT_EQ(r["mime"], "image/svg+xml");
}

TEST_F(LocalImagesGui, SaveImage) {
    const std::string docDir = folder / "notes";
    struct Case {
        std::string body;
        json reply;
        std::string file;  // where the bytes went, relative to the window folder
        std::string bytes;
    } cases[] = {
        // No document: "assets" in the window's folder, default name.
        {"{cmd: 'saveImage', b64: 'YWJj'}", "assets/image.png", "assets/image.png", "abc"},
        {"{cmd: 'saveImage', b64: 'YWJj', name: 'a b.JPG', doc: " + json(docDir + "/d.md").dump() + "}",
         "assets/a-b.jpg", "notes/assets/a-b.jpg", "abc"},
        {"{cmd: 'saveImage', b64: 'YWJj', name: '../../evil.png', doc: " + json(docDir + "/d.md").dump() + "}",
         "assets/evil.png", "notes/assets/evil.png", "abc"},
        // Not base64: zero bytes are stored.
        {"{cmd: 'saveImage', b64: 'not base64!', name: 'bad.png'}", "assets/bad.png", "assets/bad.png", ""},
        {"{cmd: 'saveImage', b64: 'YWJj', name: 5}", "assets/image-", "", "abc"},
    };
    for (const auto& c : cases) {
        auto r = request(*win, c.body);
        ASSERT_TRUE(r) << c.body;
        if (c.file.empty()) {
            // A clash within the same folder: the time-stamped name.
            ASSERT_TRUE(r->is_string()) << c.body;
            EXPECT_EQ(r->get<std::string>().rfind(c.reply.get<std::string>(), 0), 0u) << *r;
            continue;
        }
        EXPECT_EQ(*r, c.reply) << c.body;
        EXPECT_EQ(fileOrMissing(folder / c.file), c.bytes) << c.body;
    }
    // A document the window may not write.
    auto r = request(*win, "{cmd: 'saveImage', b64: 'YWJj', doc: " + json(outside / "d.md").dump() + "}");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json(nullptr));
    EXPECT_EQ(fileOrMissing(outside / "assets/image.png"), "<missing>");
}

// The picture panel of this process (GTK's own dialog when no portal is in
// use), once it is shown.
GtkFileChooserDialog* findPanel() {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
        auto w = platform::adoptGRef(static_cast<GtkWindow*>(g_list_model_get_item(tops, i)));
        if (GTK_IS_FILE_CHOOSER_DIALOG(w.get()) && gtk_widget_get_visible(GTK_WIDGET(w.get())))
            return GTK_FILE_CHOOSER_DIALOG(w.get());
    }
    return nullptr;
}

TEST_F(LocalImagesGui, PickImage) {
    ASSERT_TRUE(writeFile(outside / "Chosen Shot.PNG", "png bytes"));
    const std::string doc = folder / "notes/d.md";
    for (bool accept : {false, true}) {
        auto posted = callAsync(win->web(),
                                "window.__pick = oq.request({cmd: 'pickImage', doc: d}); return true;",
                                json{{"d", doc}});
        ASSERT_TRUE(posted.ok);
        GtkFileChooserDialog* panel = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (panel = findPanel()) != nullptr; }, 30s));
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(panel), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(button && GTK_IS_BUTTON(button));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Insert");
        if (accept) {
            auto file = platform::adoptGRef(g_file_new_for_path((outside / "Chosen Shot.PNG").c_str()));
            gtk_file_chooser_set_file(GTK_FILE_CHOOSER(panel), file.get(), nullptr);
            // The panel selects the file once it has listed its folder.
            EXPECT_TRUE(spinUntil([&] {
                auto chosen = platform::adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel)));
                return chosen && g_file_equal(chosen.get(), file.get());
            }, 30s));
        }
        gtk_dialog_response(GTK_DIALOG(panel), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        auto r = callAsync(win->web(), "return await window.__pick;");
        ASSERT_TRUE(r.ok) << r.error;
        if (accept) {
            EXPECT_EQ(r.value, "assets/Chosen-Shot.png");
            EXPECT_EQ(fileOrMissing(folder / "notes/assets/Chosen-Shot.png"), "png bytes");
        } else {
            EXPECT_EQ(r.value, json(nullptr));
        }
    }
}

// Pictures the page cannot read itself: what the clipboard holds (a
// picture, or files copied in a file manager) and the files just dropped on
// the window.
TEST_F(LocalImagesGui, TakePictures) {
    auto* board = new platform::MemoryPasteboard;
    platform::setPasteboard(std::unique_ptr<platform::Pasteboard>(board));
    ASSERT_TRUE(writeFile(outside / "shots/lamp.png", "lamp bytes"));
    ASSERT_TRUE(writeFile(outside / "shots/notes.txt", "not a picture"));
    const auto uri = [](const std::string& path) {
        platform::GCharPtr u(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        return std::string(u.get());
    };
    const auto take = [&](const std::string& from, const std::string& doc) {
        auto r = request(*win, "{cmd: 'takePictures', from: '" + from + "', doc: " + json(folder / doc).dump() + "}");
        EXPECT_TRUE(r);
        return r.value_or(json("no answer"));
    };

    // A picture from another program keeps its type; a file list gives its
    // pictures under their names, and counts those it could not read.
    board->foreignWrite({{"image/jpeg", "jpeg bytes"}});
    EXPECT_EQ(take("clipboard", "a/d.md"), json::parse(R"({"pictures": [{"ref": "assets/image.jpg"}], "failed": 0})"));
    EXPECT_EQ(fileOrMissing(folder / "a/assets/image.jpg"), "jpeg bytes");
    board->foreignWrite({{"text/uri-list", uri(outside / "shots/lamp.png") + "\r\n" + uri(outside / "shots/notes.txt") +
                                               "\r\n" + uri(outside / "shots/gone.png") + "\r\n"}});
    EXPECT_EQ(take("clipboard", "b/d.md"),
              json::parse(R"({"pictures": [{"ref": "assets/lamp.png", "name": "lamp.png"}], "failed": 1})"));
    EXPECT_EQ(fileOrMissing(folder / "b/assets/lamp.png"), "lamp bytes");
    EXPECT_EQ(fileOrMissing(folder / "b/assets/notes.txt"), "<missing>");
    // Text only: no pictures, and the page pastes the text.
    board->foreignWrite({{platform::kPlainTextType, "words"}});
    EXPECT_EQ(take("clipboard", "c/d.md"), json(nullptr));

    // Dropped pictures are taken once.
    win->droppedPictures = {outside / "shots/lamp.png"};
    EXPECT_EQ(take("drop", "d/d.md"),
              json::parse(R"({"pictures": [{"ref": "assets/lamp.png", "name": "lamp.png"}], "failed": 0})"));
    EXPECT_EQ(take("drop", "d/d.md"), json(nullptr));

    // Beside a document the window may not write, nothing is stored.
    win->droppedPictures = {outside / "shots/lamp.png"};
    auto r = request(*win, "{cmd: 'takePictures', from: 'drop', doc: " + json(outside / "d.md").dump() + "}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["failed"], 1);
    EXPECT_EQ(fileOrMissing(outside / "assets/lamp.png"), "<missing>");
    platform::setPasteboard(nullptr);
}

}  // namespace
