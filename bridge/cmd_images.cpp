// Page commands of local pictures: reading one for the page, storing bytes
// the page received as a new asset, choosing a picture file to store, and
// storing the pictures of a paste or a drop, which the page cannot read.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "platform/pasteboard.h"
#include "store/paths.h"
#include "window/access.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"
#include "window/local_images.h"
#include "window/svg_picture.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The widest drawing of an SVG picture the page may ask for, in pixels.
constexpr std::int64_t kMaxDrawWidth = 4096;

// Strict standard base64 (padding required, nothing outside the alphabet);
// anything else decodes to no bytes at all.
std::string decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return {};
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size())
                return {};
            ++pad;
            continue;
        }
        if (pad > 0 || !(g_ascii_isalnum(c) || c == '+' || c == '/'))
            return {};
    }
    if (text.empty())
        return {};
    gsize len = 0;
    platform::GCharPtr bytes(reinterpret_cast<char*>(g_base64_decode(text.c_str(), &len)));
    return bytes ? std::string(bytes.get(), len) : std::string();
}

std::string encodeBase64(const std::string& bytes) {
    platform::GCharPtr b(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return b ? std::string(b.get()) : std::string();
}

struct PickState {
    std::weak_ptr<DocWin> win;
    std::int64_t id = 0;
    bool noReply = true;
    std::optional<std::string> doc;
    platform::GRef<GtkFileChooserNative> panel;
};

void onPicked(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<PickState> st(static_cast<PickState*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    auto win = st->win.lock();
    // Like a save, the picker drops its answer when the window is gone.
    if (!win || !win->isOpen())
        return;
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto file = platform::adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        platform::GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        platform::GCharPtr name(file ? g_file_get_basename(file.get()) : nullptr);
        if (path && name) {
            if (auto bytes = LocalImages::readPicture(path.get()))
                if (auto ref = win->saveImageAsset(*bytes, name.get(), st->doc))
                    answer = *ref;
        }
    }
    win->resolve(answer, st->id, st->noReply);
}

// Picture types a paste keeps as they come, most wanted first, with the
// extension the stored file gets: the ones the page can show. A picture in
// any other type is stored as PNG.
constexpr std::pair<const char*, const char*> kPastedTypes[] = {
    {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"},
    {"image/webp", "webp"}, {"image/bmp", "bmp"}, {"image/svg+xml", "svg"},
};

std::string pastedExtension(const std::string& type) {
    for (const auto& [mime, ext] : kPastedTypes)
        if (type == mime)
            return ext;
    return "png";
}

// What the page is told of pictures stored: {"pictures": [{"ref", "name"}],
// "failed": how many could not be stored}. "name" is the picture's own file
// name when it had one.
struct Stored {
    nlohmann::json pictures = nlohmann::json::array();
    int failed = 0;

    void add(std::optional<std::string> ref, const std::optional<std::string>& name) {
        if (!ref) {
            ++failed;
            return;
        }
        nlohmann::json p = {{"ref", *ref}};
        if (name)
            p["name"] = *name;
        pictures.push_back(std::move(p));
    }
    nlohmann::json answer() const { return {{"pictures", pictures}, {"failed", failed}}; }
};

// Stores the pictures among files the writer handed over (dropped, or copied
// in a file manager), in order, like a picked one; null when none of them is
// a picture.
nlohmann::json storePictureFiles(DocWin& win, const std::vector<std::string>& files,
                                 const std::optional<std::string>& doc) {
    Stored stored;
    bool any = false;
    for (const std::string& file : files) {
        if (!imageExtensions().count(lowercaseExtension(file)))
            continue;
        any = true;
        const std::string name = FS::lastComponent(file);
        auto bytes = LocalImages::readPicture(file);
        stored.add(bytes ? win.saveImageAsset(*bytes, name, doc) : std::nullopt, name);
    }
    return any ? stored.answer() : nlohmann::json(nullptr);
}

}  // namespace

std::optional<std::string> DocWin::saveImageAsset(std::string_view bytes, std::string_view name,
                                                  const std::optional<std::string>& doc) {
    // Without a document the pictures go to "assets" in the window's folder;
    // "x.md" only stands for a document there.
    const std::string docPath = doc ? *doc : folder + "/x.md";
    LocalImages::AssetEnv env;
    env.mayWrite = [this](const std::string& p) { return mayWrite(p); };
    return LocalImages::storeImageAsset(bytes, name, docPath, env);
}

void DocWin::chooseImage(std::int64_t id, bool noReply, const std::optional<std::string>& doc) {
    HostWindow* h = host();
    GtkWindow* parent = nullptr;
    if (h) {
        h->present();
        if (gtk_widget_get_visible(GTK_WIDGET(h->window())))
            parent = h->window();
    }
    const std::string accept = platform::tr("Insert", "插入");
    auto* st = new PickState{weak_from_this(), id, noReply, doc, {}};
    st->panel = platform::adoptGRef(
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, accept.c_str(), nullptr));
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_add_mime_type(filter, "image/*");
    // Types the system may not know by content still count by their name.
    for (const auto& ext : imageExtensions())
        gtk_file_filter_add_suffix(filter, ext.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(st->panel.get()), filter);  // takes the filter
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(st->panel.get()), TRUE);
    g_signal_connect(st->panel.get(), "response", G_CALLBACK(onPicked), st);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(st->panel.get()));
    busy::track(G_OBJECT(st->panel.get()));
}

void cmdReadImage(DocWin& win, const PageRequest& r) {
    std::optional<std::string> bytes;
    if (win.canReadImage(r.path))
        bytes = LocalImages::readPicture(Paths::canonical(r.path), LocalImages::kServeLimit);
    if (!bytes) {
        win.resolve(nullptr, r.id, r.noReply);
        return;
    }
    const std::string mime = LocalImages::imageMimeType(lowercaseExtension(r.path));
    nlohmann::json answer = {{"b64", encodeBase64(*bytes)}, {"mime", mime}};
    // For readers that take no SVG, an SVG picture asked for with a width
    // comes drawn as PNG too, at most that many pixels wide, with its own
    // size in CSS pixels ("png", "width", "height"). Drawing may take a
    // while: not on the main thread.
    const std::optional<std::int64_t> drawWidth = r.intKey("drawWidth");
    if (mime != "image/svg+xml" || !drawWidth || *drawWidth < 1) {
        win.resolve(answer, r.id, r.noReply);
        return;
    }
    const int width = static_cast<int>(std::min<std::int64_t>(*drawWidth, kMaxDrawWidth));
    platform::dispatch::global(platform::dispatch::QoS::UserInitiated,
                               [weak = win.weak_from_this(), id = r.id, noReply = r.noReply, svg = std::move(*bytes),
                                answer = std::move(answer), width]() mutable {
                                   if (auto drawn = SvgPicture::draw(svg, width)) {
                                       answer["png"] = encodeBase64(drawn->png);
                                       answer["width"] = drawn->width;
                                       answer["height"] = drawn->height;
                                   }
                                   platform::dispatch::main([weak, id, noReply, answer = std::move(answer)] {
                                       if (auto w = weak.lock(); w && w->isOpen())
                                           w->resolve(answer, id, noReply);
                                   });
                               });
}

void cmdSaveImage(DocWin& win, const PageRequest& r) {
    const std::string bytes = decodeBase64(r.stringKey("b64").value_or(""));
    auto ref = win.saveImageAsset(bytes, r.stringKey("name").value_or("image.png"), r.stringKey("doc"));
    win.resolve(ref ? nlohmann::json(*ref) : nlohmann::json(nullptr), r.id, r.noReply);
}

void cmdPickImage(DocWin& win, const PageRequest& r) {
    std::weak_ptr<DocWin> weak = win.weak_from_this();
    platform::dispatch::main([weak, id = r.id, noReply = r.noReply, doc = r.stringKey("doc")] {
        if (auto w = weak.lock())
            w->chooseImage(id, noReply, doc);
    });
}

void cmdTakePictures(DocWin& win, const PageRequest& r) {
    const std::string from = r.stringKey("from").value_or("");
    const std::optional<std::string> doc = r.stringKey("doc");
    if (from == "drop") {
        win.resolve(storePictureFiles(win, std::exchange(win.droppedPictures, {}), doc), r.id, r.noReply);
        return;
    }
    if (from != "clipboard") {
        win.resolve(nullptr, r.id, r.noReply);
        return;
    }
    std::vector<std::string> keep;
    for (const auto& [mime, ext] : kPastedTypes)
        keep.emplace_back(mime);
    std::weak_ptr<DocWin> weak = win.weak_from_this();
    platform::pasteboard().readPictures(
        std::move(keep), [weak, id = r.id, noReply = r.noReply, doc](platform::ClipPictures got) {
            auto w = weak.lock();
            if (!w || !w->isOpen())
                return;
            nlohmann::json answer = nullptr;
            if (!got.files.empty()) {
                answer = storePictureFiles(*w, got.files, doc);
            } else if (got.picture) {
                Stored stored;
                stored.add(w->saveImageAsset(got.picture->data, "image." + pastedExtension(got.picture->type), doc),
                           std::nullopt);
                answer = stored.answer();
            }
            w->resolve(answer, id, noReply);
        });
}
