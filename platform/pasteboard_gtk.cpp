// The system clipboard on GTK 4.
//
// Pictures are read as a file list's local files, as the bytes of a picture
// type the caller names, or else through the texture GDK makes of any
// picture it can read, written out as PNG.
//
// Writes put a union content provider on the default display's GdkClipboard:
// plain text as a typed string (so GTK also offers the older text targets),
// every other item as bytes of its MIME type. Adding to content that another
// application (or another part of this one) put there first reads its plain
// text and HTML and offers them again beside the new items.
#include "platform/gobject_ptr.h"
#include "platform/pasteboard.h"

#include <gdk/gdk.h>

#include <cstdint>

namespace platform {

// GdkContentFormats is reference counted but no GObject, so the g_object_ref() family of the
// general template must not be used on it.
template <>
struct GRefTraits<GdkContentFormats> {
    static GdkContentFormats* ref(GdkContentFormats* p) { return gdk_content_formats_ref(p); }
    static void unref(GdkContentFormats* p) { gdk_content_formats_unref(p); }
    // There is no floating state here, so sinking is simply taking another reference.
    static GdkContentFormats* refSink(GdkContentFormats* p) { return gdk_content_formats_ref(p); }
};

namespace {

// Builds one provider per item and joins them in the same order, which is what makes the first
// item the preferred one. An empty list gives a union that offers nothing.
GRef<GdkContentProvider> providerFor(const std::vector<PasteItem>& items) {
    std::vector<GdkContentProvider*> parts;
    for (const PasteItem& item : items) {
        if (item.type == kPlainTextType) {
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_STRING);
            g_value_set_string(&value, item.data.c_str());
            parts.push_back(gdk_content_provider_new_for_value(&value));
            // The provider holds its own copy of the value, so the local one has to be cleared
            // here or its string would leak.
            g_value_unset(&value);
        } else {
            GBytes* bytes = g_bytes_new(item.data.data(), item.data.size());
            parts.push_back(gdk_content_provider_new_for_bytes(item.type.c_str(), bytes));
            // Drops only the reference made above; the provider keeps its own.
            g_bytes_unref(bytes);
        }
    }
    // The union takes over the parts' references.
    return adoptGRef(gdk_content_provider_new_union(parts.data(), parts.size()));
}

// An item of a type already present replaces the data in place and keeps its position; a new type
// goes to the end. Text A and HTML B merged with HTML C and a PNG give text A, HTML C, PNG.
void merge(std::vector<PasteItem>& into, std::vector<PasteItem> items) {
    for (PasteItem& item : items) {
        bool replaced = false;
        for (PasteItem& have : into) {
            if (have.type == item.type) {
                have.data = item.data;
                replaced = true;
            }
        }
        if (!replaced)
            into.push_back(std::move(item));
    }
}

// Everything a pending read or add needs; shared with them, so replacing the
// program's pasteboard while a read is on its way is harmless.
struct Board {
    GRef<GdkClipboard> clipboard;
    // Kept so that add() can tell by pointer comparison whether the clipboard still shows what was
    // put there last.
    GRef<GdkContentProvider> provider;  // our last content
    // The items behind provider, so that add() can extend them without reading the clipboard back.
    std::vector<PasteItem> ours;
    // Counts the clipboard's "changed" signals, whoever caused them. add() compares two readings
    // to notice a change during its read.
    std::uint64_t changes = 0;

    // Needs a clipboard; callers check for one first. ours and provider are set together and must
    // keep describing the same content.
    void declare(std::vector<PasteItem> items) {
        ours = std::move(items);
        provider = providerFor(ours);
        gdk_clipboard_set_content(clipboard.get(), provider.get());
    }
};

// The state of one read() call, allocated by startRead(), handed from callback to callback as a
// raw pointer and deleted in finishRead(). Exactly one callback is outstanding at a time, so each
// may use it without locking.
struct Read {
    // Keeps the clipboard reference alive even if the GtkPasteboard is destroyed during the read.
    std::shared_ptr<Board> board;
    std::vector<std::string> types;
    // Its size doubles as the index of the type to read next, so each step must append exactly one
    // entry, empty on failure.
    std::vector<std::optional<std::string>> got;
    Pasteboard::ReadDone done;
    GRef<GOutputStream> sink;
};

void finishRead(Read* r) {
    // Without a clipboard no type was read: three types asked for still give three empty answers,
    // so callers can index by position.
    while (r->got.size() < r->types.size())
        r->got.emplace_back();
    Pasteboard::ReadDone done = std::move(r->done);
    std::vector<std::optional<std::string>> got = std::move(r->got);
    // Deleted before done runs, which also drops the read's share of the Board. The callback in
    // add() relies on this to notice that its pasteboard is gone.
    delete r;
    done(std::move(got));
}

void nextRead(Read* r);

void textRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Read*>(data);
    GErrorPtr error;
    GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, error.out()));
    // Null means failure or no text and becomes an empty optional; an empty string is still an
    // answer.
    if (text)
        r->got.emplace_back(text.get());
    else
        r->got.emplace_back();
    nextRead(r);
}

void spliced(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Read*>(data);
    GErrorPtr error;
    gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, error.out());
    if (n < 0) {
        r->got.emplace_back();
    } else {
        // The bytes can be stolen only from a closed stream, which the close-target flag of the
        // splice takes care of.
        auto bytes = adoptGRef(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(r->sink.get())));
        gsize size = 0;
        const char* p = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // GBytes gives a null pointer for zero bytes. That case is stored as an empty string,
        // distinct from the empty optional of a failed read.
        r->got.emplace_back(std::string(p ? p : "", size));
    }
    r->sink.reset();
    nextRead(r);
}

void streamOpened(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Read*>(data);
    GErrorPtr error;
    auto in = adoptGRef(gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, error.out()));
    if (!in) {
        r->got.emplace_back();
        nextRead(r);
        return;
    }
    r->sink = adoptGRef(g_memory_output_stream_new_resizable());
    // The splice holds its own references to both streams, so the local input stream may go out of
    // scope here. The sink stays in r because spliced() collects the bytes from it.
    g_output_stream_splice_async(
        r->sink.get(), in.get(),
        GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr, spliced, r);
}

// Reads the wanted types one at a time, in order.
void nextRead(Read* r) {
    // With text and HTML wanted, got grows from 0 to 1 to 2, one entry per callback; at 2 all
    // types are answered and the read ends.
    if (r->got.size() == r->types.size()) {
        finishRead(r);
        return;
    }
    GdkClipboard* clip = r->board->clipboard.get();
    const std::string& type = r->types[r->got.size()];
    // Plain text goes through GDK's text reader, which also accepts other text types the owner may
    // offer, so the exact MIME type is not checked first.
    if (type == kPlainTextType) {
        gdk_clipboard_read_text_async(clip, nullptr, textRead, r);
        return;
    }
    GdkContentFormats* formats = gdk_clipboard_get_formats(clip);
    if (!formats || !gdk_content_formats_contain_mime_type(formats, type.c_str())) {
        r->got.emplace_back();
        // Stay asynchronous and keep the answers in order.
        g_idle_add_once([](gpointer data) { nextRead(static_cast<Read*>(data)); }, r);
        return;
    }
    const char* mimes[] = {type.c_str(), nullptr};
    gdk_clipboard_read_async(clip, mimes, G_PRIORITY_DEFAULT, nullptr, streamOpened, r);
}

// ---- Pictures --------------------------------------------------------------

struct PictureRead {
    // Like Read, this state belongs to the running operation: startPictureRead() allocates it and
    // finishPictures() deletes it, so every path must end there exactly once.
    std::shared_ptr<Board> board;
    std::vector<std::string> keep;
    std::function<void(ClipPictures)> done;
    // The kept type being read, remembered to label the bytes once they have arrived.
    std::string type;
    GRef<GOutputStream> sink;
};

void finishPictures(PictureRead* r, ClipPictures got) {
    std::function<void(ClipPictures)> done = std::move(r->done);
    delete r;
    done(std::move(got));
}

// Null or zero bytes count as no picture, so the caller gets an empty ClipPictures instead of a
// picture without data. bytes is only borrowed.
void finishPicture(PictureRead* r, std::string type, GBytes* bytes) {
    ClipPictures got;
    gsize size = 0;
    const char* p = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    if (p && size > 0)
        got.picture = PasteItem{std::move(type), std::string(p, size)};
    finishPictures(r, std::move(got));
}

void pictureSpliced(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PictureRead*>(data);
    GErrorPtr error;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, error.out()) < 0) {
        finishPictures(r, {});
        return;
    }
    auto bytes = adoptGRef(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(r->sink.get())));
    finishPicture(r, r->type, bytes.get());
}

void pictureOpened(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PictureRead*>(data);
    GErrorPtr error;
    auto in = adoptGRef(gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, error.out()));
    // A failure ends the whole read with nothing; the remaining kept types are not tried.
    if (!in) {
        finishPictures(r, {});
        return;
    }
    r->sink = adoptGRef(g_memory_output_stream_new_resizable());
    g_output_stream_splice_async(
        r->sink.get(), in.get(),
        GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr, pictureSpliced, r);
}

void textureRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PictureRead*>(data);
    GErrorPtr error;
    auto texture = adoptGRef(gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, error.out()));
    if (!texture) {
        finishPictures(r, {});
        return;
    }
    // Whatever type the clipboard offered, the decoded texture is encoded anew, hence the fixed
    // type below.
    auto png = adoptGRef(gdk_texture_save_to_png_bytes(texture.get()));
    finishPicture(r, "image/png", png.get());
}

// One picture: in the first kept type offered, else through the texture
// GDK makes of any picture it can read.
void readPicture(PictureRead* r) {
    GdkClipboard* clip = r->board->clipboard.get();
    GdkContentFormats* formats = gdk_clipboard_get_formats(clip);
    // The order of keep decides, not that of the clipboard: with PNG before JPEG in keep and both
    // offered, PNG is read.
    for (const std::string& type : r->keep) {
        if (gdk_content_formats_contain_mime_type(formats, type.c_str())) {
            r->type = type;
            const char* mimes[] = {type.c_str(), nullptr};
            gdk_clipboard_read_async(clip, mimes, G_PRIORITY_DEFAULT, nullptr, pictureOpened, r);
            return;
        }
    }
    // The call consumes the reference it is given, while formats is only borrowed from the
    // clipboard, so an extra one is taken first. The result adds the GTypes that GDK can decode
    // from the offered MIME types, which is how a texture shows up for a picture offered as bytes.
    GRef<GdkContentFormats> readable = adoptGRef(
        gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(formats)));
    if (gdk_content_formats_contain_gtype(readable.get(), GDK_TYPE_TEXTURE)) {
        gdk_clipboard_read_texture_async(clip, nullptr, textureRead, r);
        return;
    }
    // Answers from the main loop, so that done does not run inside the caller's readPictures().
    g_idle_add_once([](gpointer data) { finishPictures(static_cast<PictureRead*>(data), {}); }, r);
}

void fileListRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PictureRead*>(data);
    GErrorPtr error;
    // The value still belongs to the clipboard and must not be freed here.
    const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, error.out());
    ClipPictures got;
    if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
        // A file without a local path is skipped: a list of one local file and one web address
        // yields just the local path.
        for (GSList* l = files; l; l = l->next)
            if (GCharPtr path{g_file_get_path(G_FILE(l->data))})
                got.files.emplace_back(path.get());
        // Frees the list cells only; the files belong to the GdkFileList.
        g_slist_free(files);
    }
    // A list of addresses elsewhere (a picture copied in a browser) may come
    // with the picture itself.
    if (got.files.empty()) {
        readPicture(r);
        return;
    }
    finishPictures(r, std::move(got));
}

void startPictureRead(std::shared_ptr<Board> board, std::vector<std::string> keep,
                      std::function<void(ClipPictures)> done) {
    auto* r = new PictureRead{std::move(board), std::move(keep), std::move(done), {}, {}};
    GdkClipboard* clip = r->board->clipboard.get();
    if (!clip) {
        g_idle_add_once([](gpointer data) { finishPictures(static_cast<PictureRead*>(data), {}); }, r);
        return;
    }
    GdkContentFormats* formats = gdk_clipboard_get_formats(clip);
    // Content set inside this process can offer the list as a GType, while another application's
    // content is known by MIME type, so both are checked.
    if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST) ||
        gdk_content_formats_contain_mime_type(formats, "text/uri-list")) {
        gdk_clipboard_read_value_async(clip, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr, fileListRead, r);
        return;
    }
    readPicture(r);
}

void startRead(std::shared_ptr<Board> board, std::vector<std::string> types, Pasteboard::ReadDone done) {
    auto* r = new Read{std::move(board), std::move(types), {}, std::move(done), {}};
    // Without a display there is nothing to read; finishRead() then fills in an empty answer for
    // each type, from the main loop.
    if (!r->board->clipboard) {
        g_idle_add_once([](gpointer data) { finishRead(static_cast<Read*>(data)); }, r);
        return;
    }
    nextRead(r);
}

class GtkPasteboard final : public Pasteboard {
public:
    GtkPasteboard() : board_(std::make_shared<Board>()) {
        // The display is looked up only here. An object made before GTK has opened one stays
        // without a clipboard: writes do nothing and reads find nothing.
        if (GdkDisplay* display = gdk_display_get_default()) {
            board_->clipboard = GRef<GdkClipboard>::ref(gdk_display_get_clipboard(display));
            // The handler gets a bare Board pointer that does not keep the Board alive, which is
            // why the destructor must disconnect it.
            g_signal_connect(board_->clipboard.get(), "changed", G_CALLBACK(+[](GdkClipboard*, gpointer b) {
                                 ++static_cast<Board*>(b)->changes;
                             }),
                             board_.get());
        }
    }

    ~GtkPasteboard() override {
        if (board_->clipboard)
            g_signal_handlers_disconnect_by_data(board_->clipboard.get(), board_.get());
    }

    void declare(std::vector<PasteItem> items) override {
        if (board_->clipboard)
            board_->declare(std::move(items));
    }

    void add(std::vector<PasteItem> items) override {
        if (!board_->clipboard)
            return;
        // While our own provider is still in place, ours is the full content and the merge needs
        // no round trip.
        if (board_->provider && gdk_clipboard_get_content(board_->clipboard.get()) == board_->provider.get()) {
            std::vector<PasteItem> all = board_->ours;
            merge(all, std::move(items));
            board_->declare(std::move(all));
            return;
        }
        // Someone else's content: offer its text and HTML again beside the
        // new items, unless it changes once more before they are read.
        const std::uint64_t seen = board_->changes;
        // Held weakly, so that a waiting add does not by itself keep the Board of a replaced
        // pasteboard alive.
        std::weak_ptr<Board> weak = board_;
        startRead(board_, {kPlainTextType, kHTMLType},
                  [weak, seen, items = std::move(items)](std::vector<std::optional<std::string>> got) mutable {
                      std::shared_ptr<Board> board = weak.lock();
                      // If changes was 4 when the read began and is 5 now, the text read may
                      // belong to older content, so the new items are dropped rather than
                      // overwriting the newer copy.
                      if (!board || board->changes != seen)
                          return;
                      std::vector<PasteItem> all;
                      // got has one entry for each of the two types asked for, in that order, so
                      // both indexes exist.
                      if (got[0])
                          all.push_back({kPlainTextType, std::move(*got[0])});
                      if (got[1])
                          all.push_back({kHTMLType, std::move(*got[1])});
                      // The new items come last, so a new HTML item replaces the HTML just read.
                      merge(all, std::move(items));
                      board->declare(std::move(all));
                  });
    }

    void read(std::vector<std::string> types, ReadDone done) override {
        startRead(board_, std::move(types), std::move(done));
    }

    void readPictures(std::vector<std::string> keep, std::function<void(ClipPictures)> done) override {
        startPictureRead(board_, std::move(keep), std::move(done));
    }

private:
    std::shared_ptr<Board> board_;
};

}  // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    return std::make_unique<GtkPasteboard>();
}

}  // namespace platform
