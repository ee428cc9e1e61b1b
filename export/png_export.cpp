#include "export/png_export.h"

#include "platform/cairo_ptr.h"
#include "platform/gobject_ptr.h"
#include "store/fileio.h"
#include "web/page_call.h"
#include "web/web_context.h"
#include "window/doc_win.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <vector>

namespace PngExport {

namespace {

// The view's height before measuring; the capture takes the whole document
// whatever the view's height.
constexpr int kViewHeight = 800;
// Time for the new zoom to be laid out before the capture.
constexpr unsigned kSettleMs = 150;

constexpr const char* kMeasure =
    "await document.fonts.ready; await new Promise(r => setTimeout(r, 120)); "
    "return [document.documentElement.scrollHeight, getComputedStyle(document.documentElement).backgroundColor]";

struct ImageJob {
    std::uintptr_t id = 0;  // what late callbacks know the job by
    platform::GRef<WebKitWebView> web;
    platform::GRef<GtkOverlay> overlay;
    std::string dest;
    std::function<void(bool)> done;
    double height = 0;
    double scale = 2;
    Rgb background;
};

std::vector<std::unique_ptr<ImageJob>>& liveImageJobs() {
    static std::vector<std::unique_ptr<ImageJob>> jobs;
    return jobs;
}

// The running job of that id, or nullptr once it has finished.
ImageJob* jobOf(std::uintptr_t id) {
    for (const auto& j : liveImageJobs())
        if (j->id == id)
            return j.get();
    return nullptr;
}

gpointer tokenOf(const ImageJob* job) {
    return reinterpret_cast<gpointer>(job->id);
}
ImageJob* jobOf(gpointer token) {
    return jobOf(reinterpret_cast<std::uintptr_t>(token));
}

// Ends the job once: its view leaves the window, then its outcome is told.
void finish(ImageJob* job, bool ok) {
    auto& jobs = liveImageJobs();
    auto it = std::find_if(jobs.begin(), jobs.end(), [job](const auto& j) { return j.get() == job; });
    if (!job || it == jobs.end())
        return;
    std::unique_ptr<ImageJob> owned = std::move(*it);
    jobs.erase(it);
    g_signal_handlers_disconnect_by_data(owned->web.get(), tokenOf(owned.get()));
    webkit_web_view_stop_loading(owned->web.get());
    if (gtk_widget_get_parent(GTK_WIDGET(owned->web.get())) == GTK_WIDGET(owned->overlay.get()))
        gtk_overlay_remove_overlay(owned->overlay.get(), GTK_WIDGET(owned->web.get()));
    owned->done(ok);
}

void onCaptured(GObject* source, GAsyncResult* result, gpointer token) {
    platform::GErrorPtr error;
    auto capture = platform::GRef<GdkTexture>::adopt(
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    ImageJob* job = jobOf(token);
    if (!job)
        return;
    std::optional<std::string> png =
        capture ? picturePNG(capture.get(), static_cast<int>(std::floor(kWidth * job->scale)),
                             static_cast<int>(std::floor(job->height * job->scale)), job->background)
                : std::nullopt;
    capture = {};
    finish(job, png && FS::writeAtomic(job->dest, *png) == 0);
}

void capture(gpointer token) {
    ImageJob* job = jobOf(token);
    if (!job)
        return;
    webkit_web_view_get_snapshot(job->web.get(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, onCaptured, token);
}

void measured(gpointer token, const PageAnswer& answer) {
    ImageJob* job = jobOf(token);
    if (!job)
        return;
    // Without the page's measure the picture would be cut to a guessed
    // height and still look like a success.
    if (!answer.value) {
        finish(job, false);
        return;
    }
    std::optional<double> height;
    std::optional<std::string> colour;
    if (answer.value->is_array()) {
        const auto& a = *answer.value;
        if (!a.empty() && a[0].is_number())
            height = a[0].get<double>();
        if (a.size() > 1 && a[1].is_string())
            colour = a[1].get<std::string>();
    }
    job->height = heightFrom(height);
    job->scale = scaleFor(job->height);
    job->background = backgroundOf(colour);
    // The layout stays 860 CSS pixels wide at the new zoom.
    webkit_web_view_set_zoom_level(job->web.get(), job->scale);
    gtk_widget_set_size_request(GTK_WIDGET(job->web.get()), static_cast<int>(std::ceil(kWidth * job->scale)),
                                kViewHeight);
    g_timeout_add_once(kSettleMs, capture, token);
}

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer token) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(web, reinterpret_cast<gpointer>(onLoadChanged), token);
    callPageFunction(web, kMeasure, nullptr, [token](PageAnswer answer) { measured(token, answer); });
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer token) {
    finish(jobOf(token), false);
    return TRUE;
}

}  // namespace

std::optional<std::string> picturePNG(GdkTexture* capture, int width, int height, const Rgb& background) {
    const int cw = gdk_texture_get_width(capture), ch = gdk_texture_get_height(capture);
    if (width <= 0 || height <= 0 || cw <= 0 || ch <= 0)
        return std::nullopt;
    platform::CairoSurfacePtr shot(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch));
    if (cairo_surface_status(shot.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    cairo_surface_flush(shot.get());
    // Cairo's ARGB32 is GDK's default memory format (premultiplied, native order).
    gdk_texture_download(capture, cairo_image_surface_get_data(shot.get()),
                         static_cast<gsize>(cairo_image_surface_get_stride(shot.get())));
    cairo_surface_mark_dirty(shot.get());

    platform::CairoSurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        platform::CairoPtr cr(cairo_create(picture.get()));
        cairo_set_source_rgb(cr.get(), background.r, background.g, background.b);
        cairo_paint(cr.get());
        // A capture in device pixels (a scaled display) is brought to the
        // picture's width.
        const double fit = static_cast<double>(width) / cw;
        cairo_scale(cr.get(), fit, fit);
        cairo_set_source_surface(cr.get(), shot.get(), 0, 0);
        cairo_paint(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
    }
    shot.reset();
    std::string bytes;
    if (cairo_surface_write_to_png_stream(picture.get(), platform::appendToString, &bytes) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return bytes;
}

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

std::size_t running() {
    return liveImageJobs().size();
}

void run(std::optional<std::string> html, const std::weak_ptr<DocWin>& win, const std::string& dest,
         std::function<void(bool)> done) {
    auto w = win.lock();
    if (!html || !w) {
        done(false);
        return;
    }
    static std::uintptr_t serial = 0;
    auto job = std::make_unique<ImageJob>();
    job->id = ++serial;
    job->dest = dest;
    job->done = std::move(done);
    job->overlay = platform::GRef<GtkOverlay>::ref(w->overlay());
    // The program's own web context and settings (its process pool, drawing
    // policy); the exported document carries no scripts of its own, and any
    // in its text stay inert: only the measuring calls below run.
    job->web = WebContext::newWebView(nullptr);
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(job->web.get()), FALSE);
    GtkWidget* view = GTK_WIDGET(job->web.get());
    // Laid out and drawn (a view that is not mapped lays out at 0 x 0), but
    // never seen and never in the way.
    gtk_widget_set_size_request(view, kWidth, kViewHeight);
    gtk_widget_set_halign(view, GTK_ALIGN_START);
    gtk_widget_set_valign(view, GTK_ALIGN_START);
    gtk_widget_set_opacity(view, 0);
    gtk_widget_set_can_target(view, FALSE);
    gtk_widget_set_can_focus(view, FALSE);
    gtk_overlay_add_overlay(job->overlay.get(), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), tokenOf(job.get()));
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), tokenOf(job.get()));
    ImageJob* started = job.get();
    liveImageJobs().push_back(std::move(job));
    webkit_web_view_load_html(started->web.get(), html->c_str(), nullptr);
}

}  // namespace PngExport
