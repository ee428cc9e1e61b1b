#include "export/png_export.h"

#include "export/destination.h"
#include "platform/cairo_ptr.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "web/page_call.h"
#include "web/web_context.h"
#include "window/doc_win.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace PngExport {

namespace {

// The view's height in device pixels: one slice of the picture. Its width
// is the layout's, 860 CSS pixels at the zoom the slices are drawn at.
constexpr int kSliceHeight = 3000;
// How long the view may take to be laid out at its new size.
constexpr double kLayoutLimit = 30;
constexpr unsigned kLayoutPollMs = 50;

// The view's width in CSS pixels, the content's height (the root element's
// box, not the view's) and the page's background colour. Folded-away
// details are opened first: a picture cannot unfold them.
constexpr const char* kMeasure =
    "for (const d of document.querySelectorAll('details')) d.open = true; "
    "await document.fonts.ready; await new Promise(r => setTimeout(r, 120)); "
    "return [innerWidth, document.documentElement.getBoundingClientRect().height, "
    "getComputedStyle(document.documentElement).backgroundColor]";
// Once the fonts are known to be in: the same, without waiting.
constexpr const char* kMeasureAgain =
    "return [innerWidth, document.documentElement.getBoundingClientRect().height, "
    "getComputedStyle(document.documentElement).backgroundColor]";
// Scrolls to a slice; answers where the view's top is and how tall it is.
constexpr const char* kScroll = "window.scrollTo(0, top); return [scrollY, innerHeight]";
// Scroll bars are no part of the picture.
constexpr const char* kNoScrollBars = "html{scrollbar-width:none}::-webkit-scrollbar{display:none}";

struct ImageJob {
    unsigned id = 0;  // the export's: what late callbacks know the job by
    std::shared_ptr<ExportJobs::Job> job;
    platform::GRef<WebKitWebView> web;
    platform::GRef<GtkOverlay> overlay;
    std::string dest;
    std::function<void(ExportEnd)> done;
    double zoom = 1;         // the slices' zoom
    double height = 0;       // the content's height in CSS pixels at that zoom
    double scale = 2;        // picture pixels per CSS pixel
    bool zoomed = false;     // laid out again at the slices' zoom
    double sliceTop = 0;     // the top of the slice being captured, in CSS pixels
    double next = 0;         // the next slice's top
    int slices = 0;          // captured so far
    Rgb background;
    std::shared_ptr<Picture> picture;
    double waited = 0;       // seconds spent waiting for the layout
    Unreadable unreadable;
    GtkWindow* question = nullptr;  // asked whether to draw an unreadable picture; cleared when it goes

    ~ImageJob() { ask(nullptr); }
    // The question now up (weakly held: it goes by itself once answered).
    void ask(GtkWindow* window) {
        if (question)
            g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
        question = window;
        if (question)
            g_object_add_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
    }
};

std::vector<std::unique_ptr<ImageJob>>& liveImageJobs() {
    static std::vector<std::unique_ptr<ImageJob>> jobs;
    return jobs;
}

// The running job of that id, or nullptr once it has finished.
ImageJob* jobOf(unsigned id) {
    for (const auto& j : liveImageJobs())
        if (j->id == id)
            return j.get();
    return nullptr;
}

gpointer tokenOf(unsigned id) {
    return GUINT_TO_POINTER(id);
}

// Slices are laid into the picture one after the other, away from the main
// thread; the encoding and the write follow on the same queue.
platform::dispatch::SerialQueue& pictureQueue() {
    return platform::dispatch::serialQueue("oq.export-image");
}

// Ends the job once: its view leaves the window, then its end is told.
void finish(unsigned id, ExportEnd end) {
    auto& jobs = liveImageJobs();
    auto it = std::find_if(jobs.begin(), jobs.end(), [id](const auto& j) { return j->id == id; });
    if (it == jobs.end())
        return;
    std::unique_ptr<ImageJob> owned = std::move(*it);
    jobs.erase(it);
    g_signal_handlers_disconnect_by_data(owned->web.get(), tokenOf(id));
    webkit_web_view_stop_loading(owned->web.get());
    // A question still up has no more export to ask for.
    if (GtkWindow* question = owned->question) {
        owned->ask(nullptr);
        gtk_window_destroy(question);
    }
    if (gtk_widget_get_parent(GTK_WIDGET(owned->web.get())) == GTK_WIDGET(owned->overlay.get()))
        gtk_overlay_remove_overlay(owned->overlay.get(), GTK_WIDGET(owned->web.get()));
    owned->done(end);
}

void endOnMain(unsigned id, ExportEnd end) {
    platform::dispatch::main([id, end] { finish(id, end); });
}

// Encodes the finished picture and writes it, on the picture queue.
void writePicture(ImageJob& job) {
    job.job->progress(0.9);
    pictureQueue().async([id = job.id, picture = job.picture, dest = job.dest, exportJob = job.job] {
        if (exportJob->cancelled())
            return endOnMain(id, ExportEnd::Cancelled);
        std::optional<std::string> png = picture->png();
        endOnMain(id, png ? Destination::replace(dest, *png) : ExportEnd::NotDrawn);
    });
}

void captureSlice(unsigned id);

void onCaptured(GObject* source, GAsyncResult* result, gpointer token) {
    platform::GErrorPtr error;
    auto capture = platform::GRef<GdkTexture>::adopt(
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    const unsigned id = GPOINTER_TO_UINT(token);
    ImageJob* job = jobOf(id);
    if (!job)
        return;
    if (!capture)
        return finish(id, ExportEnd::NotDrawn);
    const double top = job->sliceTop;
    pictureQueue().async([id, picture = job->picture, capture = std::move(capture), top, exportJob = job->job] {
        if (!exportJob->cancelled() && !picture->add(capture.get(), top))
            endOnMain(id, ExportEnd::NotDrawn);
    });
    job->slices += 1;
    job->job->progress(0.9 * std::min(1.0, job->next / std::max(job->height, 1.0)));
    captureSlice(id);
}

// Scrolls to the next slice and captures it, or writes the picture once
// every slice is in.
void captureSlice(unsigned id) {
    ImageJob* job = jobOf(id);
    if (!job)
        return;
    if (job->slices > 0 && job->next >= job->height)
        return writePicture(*job);
    callPageFunction(job->web.get(), kScroll, {{"top", job->next}}, [id](PageAnswer answer) {
        ImageJob* job = jobOf(id);
        if (!job)
            return;
        const auto& a = answer.value;
        if (!a || !a->is_array() || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number() ||
            (*a)[1].get<double>() <= 0)
            return finish(id, ExportEnd::NotDrawn);
        const double top = (*a)[0].get<double>();
        const double tall = (*a)[1].get<double>();
        // A view that does not move any further has shown everything it
        // can: the document is whole unless more of it was measured than
        // can be scrolled to (beyond a rounding).
        if (job->slices > 0 && top + tall <= job->next) {
            if (job->height - job->next > 2)
                return finish(id, ExportEnd::NotDrawn);
            return writePicture(*job);
        }
        job->sliceTop = top;
        job->next = top + tall;
        webkit_web_view_get_snapshot(job->web.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, onCaptured, tokenOf(id));
    });
}

void measure(unsigned id, bool first);

void measureSoon(unsigned id) {
    g_timeout_add_once(kLayoutPollMs, [](gpointer token) { measure(GPOINTER_TO_UINT(token), false); }, tokenOf(id));
}

// Device pixels per pixel of the view (2 on a display drawn at twice the
// size).
int deviceScale(const ImageJob& job) {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(job.web.get())));
}

// The view's zoom and size for the slices.
void lay(ImageJob& job, double zoom) {
    job.zoom = zoom;
    webkit_web_view_set_zoom_level(job.web.get(), zoom);
    gtk_widget_set_size_request(GTK_WIDGET(job.web.get()), static_cast<int>(std::lround(kWidth * zoom)),
                                kSliceHeight / deviceScale(job));
}

// Makes the picture, width x tall pixels, and captures the slices into it.
void draw(unsigned id, int width, int tall) {
    ImageJob* job = jobOf(id);
    if (!job)
        return;
    job->picture = std::make_shared<Picture>(width, std::max(tall, 1), job->background);
    if (!job->picture->ok())
        return finish(id, ExportEnd::NotDrawn);
    captureSlice(id);
}

// The page's measure: taken only once the view has its width at the zoom
// asked (the engine lays the view out at its new size a little later).
void measured(unsigned id, const PageAnswer& answer) {
    ImageJob* job = jobOf(id);
    if (!job)
        return;
    // Without the page's measure the picture would be cut to a guessed
    // height and still look like a success.
    const auto& a = answer.value;
    if (!a)
        return finish(id, ExportEnd::NotDrawn);
    const bool laidOut = a->is_array() && !a->empty() && (*a)[0].is_number() &&
                         std::abs((*a)[0].get<double>() - kWidth) < 1;
    if (!laidOut) {
        job->waited += kLayoutPollMs / 1000.0;
        if (job->waited > kLayoutLimit)
            return finish(id, ExportEnd::NotDrawn);
        return measureSoon(id);
    }
    std::optional<double> height;
    std::optional<std::string> colour;
    if (a->size() > 1 && (*a)[1].is_number())
        height = (*a)[1].get<double>();
    if (a->size() > 2 && (*a)[2].is_string())
        colour = (*a)[2].get<std::string>();
    job->height = heightFrom(height);
    job->background = backgroundOf(colour);
    // A document drawn above the display's own pixel size has its slices
    // drawn zoomed to at least the picture's size, and is measured again as
    // laid out there (text may wrap a little differently); anything else is
    // drawn as it is and brought down as the slices are laid in.
    const double zoom = std::ceil(scaleFor(job->height) / deviceScale(*job));
    if (!job->zoomed && zoom > 1) {
        job->zoomed = true;
        job->waited = 0;
        lay(*job, zoom);
        return measureSoon(id);
    }
    job->scale = scaleFor(job->height);
    const int width = static_cast<int>(std::floor(kWidth * job->scale));
    const double perCss = static_cast<double>(width) / kWidth;
    const int tall = static_cast<int>(std::min(kMaxPixels, std::floor(job->height * perCss)));
    // Nothing drawn yet: a picture nobody could read is drawn only once the
    // writer has said so.
    if (!ImageLegibility::legible(perCss) && job->unreadable) {
        job->ask(job->unreadable({width, std::max(tall, 1), perCss}, [id, width, tall](bool go) {
                ImageJob* job = jobOf(id);
                if (!job)
                    return;
                job->ask(nullptr);
                if (!go)
                    return finish(id, ExportEnd::Cancelled);
                draw(id, width, tall);
            }));
        return;
    }
    draw(id, width, tall);
}

void measure(unsigned id, bool first) {
    ImageJob* job = jobOf(id);
    if (!job)
        return;
    callPageFunction(job->web.get(), first ? kMeasure : kMeasureAgain, nullptr,
                     [id](PageAnswer answer) { measured(id, answer); });
}

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer token) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(web, reinterpret_cast<gpointer>(onLoadChanged), token);
    measure(GPOINTER_TO_UINT(token), true);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer token) {
    finish(GPOINTER_TO_UINT(token), ExportEnd::NotDrawn);
    return TRUE;
}

void putBigEndian(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

}  // namespace

// ---- The picture -------------------------------------------------------------

struct Picture::Surface {
    platform::CairoSurfacePtr surface;
    double perInch = 144;
    bool broken = false;  // a capture could not be laid in: the picture is not whole
};

Picture::Picture(int width, int height, const Rgb& background)
    : surface_(std::make_unique<Surface>()), width_(width), height_(height) {
    surface_->perInch = 72.0 * width / kWidth;
    if (width <= 0 || height <= 0)
        return;
    surface_->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface_->surface.get()) != CAIRO_STATUS_SUCCESS) {
        surface_->surface.reset();
        return;
    }
    platform::CairoPtr cr(cairo_create(surface_->surface.get()));
    cairo_set_source_rgb(cr.get(), background.r, background.g, background.b);
    cairo_paint(cr.get());
}

Picture::~Picture() = default;

bool Picture::ok() const {
    return surface_->surface != nullptr;
}

bool Picture::add(GdkTexture* capture, double top) {
    // A picture that missed a slice stays broken: it is never written.
    const bool laid = ok() && !surface_->broken && lay(capture, top);
    if (!laid)
        surface_->broken = true;
    return laid;
}

bool Picture::lay(GdkTexture* capture, double top) {
    const int cw = gdk_texture_get_width(capture), ch = gdk_texture_get_height(capture);
    if (cw <= 0 || ch <= 0)
        return false;
    platform::CairoSurfacePtr shot(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch));
    if (cairo_surface_status(shot.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_surface_flush(shot.get());
    // Cairo's ARGB32 is GDK's default memory format (premultiplied, native order).
    gdk_texture_download(capture, cairo_image_surface_get_data(shot.get()),
                         static_cast<gsize>(cairo_image_surface_get_stride(shot.get())));
    cairo_surface_mark_dirty(shot.get());

    // The capture spans the picture's width; its height follows.
    const double fit = static_cast<double>(width_) / cw;
    const double y = top * width_ / kWidth;
    const double from = std::floor(y), to = std::min<double>(height_, std::ceil(y + ch * fit));
    if (to <= from)
        return true;
    platform::CairoPtr cr(cairo_create(surface_->surface.get()));
    cairo_rectangle(cr.get(), 0, from, width_, to - from);
    cairo_clip(cr.get());
    cairo_translate(cr.get(), 0, y);
    cairo_scale(cr.get(), fit, fit);
    cairo_set_source_surface(cr.get(), shot.get(), 0, 0);
    // Brought down, the capture's edges take the colour of their own last
    // row, not of what lies beyond it.
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> Picture::png() const {
    if (!ok() || surface_->broken)
        return std::nullopt;
    std::string bytes;
    if (cairo_surface_write_to_png_stream(surface_->surface.get(), platform::appendToString, &bytes) !=
        CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return withResolution(std::move(bytes), surface_->perInch);
}

std::optional<std::string> withResolution(std::string png, double perInch) {
    // The signature, then the header chunk: length, type, 13 bytes, check.
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader || png.compare(0, 8, kSignature) != 0 || png.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const auto perMetre = static_cast<std::uint32_t>(std::lround(perInch / 0.0254));
    std::string body = "pHYs";
    putBigEndian(body, perMetre);
    putBigEndian(body, perMetre);
    body += '\x01';  // the unit is the metre
    std::string chunk;
    putBigEndian(chunk, 9);
    chunk += body;
    putBigEndian(chunk, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    png.insert(kAfterHeader, chunk);
    return png;
}

// ---- Arithmetic ----------------------------------------------------------------

double scaleFor(double height) {
    if (height <= 1)
        return 2;
    return std::min(kMaxPixels / height, 2.0);
}

double heightFrom(const std::optional<double>& measured) {
    const double h = measured && std::isfinite(*measured) ? *measured : 1000;
    return std::max(h, 100.0);
}

Rgb backgroundOf(const std::optional<std::string>& css) {
    std::vector<double> numbers;
    if (css) {
        const std::string& s = *css;
        std::size_t i = 0;
        while (i < s.size()) {
            const std::size_t start = i;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            if (i > start) {
                double v = 0;
                const char* end = s.data() + i;
                auto [ptr, ec] = std::from_chars(s.data() + start, end, v);
                if (ec == std::errc() && ptr == end)
                    numbers.push_back(v);
            } else {
                ++i;
            }
        }
    }
    if (numbers.size() < 3)
        return {};
    // Not opaque: what shows is the colour laid on white.
    const double alpha = numbers.size() > 3 ? std::clamp(numbers[3], 0.0, 1.0) : 1.0;
    auto channel = [alpha](double v) { return std::clamp(v / 255, 0.0, 1.0) * alpha + (1 - alpha); };
    return {channel(numbers[0]), channel(numbers[1]), channel(numbers[2])};
}

// ---- The job -------------------------------------------------------------------

std::size_t running() {
    return liveImageJobs().size();
}

void run(std::optional<std::string> html, const std::weak_ptr<DocWin>& win, const std::string& dest,
         std::shared_ptr<ExportJobs::Job> exportJob, std::function<void(ExportEnd)> done, Unreadable unreadable) {
    auto w = win.lock();
    if (!html || !w) {
        done(ExportEnd::Failed);
        return;
    }
    if (exportJob->cancelled()) {
        done(ExportEnd::Cancelled);
        return;
    }
    auto job = std::make_unique<ImageJob>();
    const unsigned id = exportJob->id();
    job->id = id;
    job->job = exportJob;
    job->dest = dest;
    job->done = std::move(done);
    job->unreadable = std::move(unreadable);
    job->overlay = platform::GRef<GtkOverlay>::ref(w->overlay());
    // The program's own web context and settings (its process pool, drawing
    // policy); the exported document carries no scripts of its own, and any
    // in its text stay inert: only the calls above run.
    auto content = platform::adoptGRef(webkit_user_content_manager_new());
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
    job->web = WebContext::newWebView(content.get());
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(job->web.get()), FALSE);
    GtkWidget* view = GTK_WIDGET(job->web.get());
    // Laid out and drawn (a view that is not mapped lays out at 0 x 0), but
    // never seen and never in the way.
    gtk_widget_set_halign(view, GTK_ALIGN_START);
    gtk_widget_set_valign(view, GTK_ALIGN_START);
    gtk_widget_set_opacity(view, 0);
    gtk_widget_set_can_target(view, FALSE);
    gtk_widget_set_can_focus(view, FALSE);
    gtk_overlay_add_overlay(job->overlay.get(), view);
    // In the window, the view knows the display's scale.
    lay(*job, 1);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), tokenOf(id));
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), tokenOf(id));
    ExportJobs::onCancel(*exportJob, [id] { finish(id, ExportEnd::Cancelled); });
    ImageJob* started = job.get();
    liveImageJobs().push_back(std::move(job));
    webkit_web_view_load_html(started->web.get(), html->c_str(), nullptr);
}

}  // namespace PngExport
