#include "window/symbols.h"

#include "platform/dispatch.h"
#include "window/door.h"

#include <gtk/gtk.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Pixels per point of every page glyph: sharp on any screen the page may be
// shown on.
constexpr int kScale = 3;

// Larger glyphs are no glyphs: nothing the page shows is this big.
constexpr double kMaxPoints = 1024;

// The door glyph is always drawn on its own 16-point grid.
constexpr double kDoorPoints = 16;

struct Symbol {
    std::string_view name;
    std::string_view icon;  // symbolic icon of the theme
};

// Glyph names the page and the context menu use, with the symbolic icon that
// shows the same thing. Names missing here ("tray", "highlighter") have no
// fitting icon in the standard theme.
constexpr Symbol kSymbols[] = {
    {"text.insert", "insert-text-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"arrow.up.arrow.down", "object-flip-vertical-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.left.2", "media-seek-backward-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"doc.text", "x-office-document-symbolic"},
    {"folder", "folder-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"pin", "view-pin-symbolic"},
    {"pin.fill", "view-pin-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"scope", "find-location-symbolic"},
    // A code glyph: themes that follow the naming standard have it, the
    // standard theme itself does not.
    {"chevron.left.forwardslash.chevron.right", "text-x-script-symbolic"},
    {"play.rectangle", "media-playback-start-symbolic"},
    {"bubble.left", "chat-message-new-symbolic"},
    {"icloud", "weather-overcast-symbolic"},
    {"arrow.clockwise.icloud", "emblem-synchronizing-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"exclamationmark.icloud", "weather-severe-alert-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"book", "accessories-dictionary-symbolic"},
    {"tablecells", "view-grid-symbolic"},
    {"bold", "format-text-bold-symbolic"},
    {"italic", "format-text-italic-symbolic"},
    {"link", "insert-link-symbolic"},
};

// The display's icon theme. GTK makes it on the main thread; once made,
// lookups on it are safe from any thread.
GtkIconTheme* iconTheme() {
    static std::atomic<GtkIconTheme*> theme{nullptr};
    if (GtkIconTheme* t = theme.load())
        return t;
    if (!platform::dispatch::isMainThread())
        return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GtkIconTheme* t = gtk_icon_theme_get_for_display(display);
    theme.store(t);
    return t;
}

// The theme's icon of that name, or null. A theme answers every lookup, with
// its "missing" image when it has no such icon, so the name it found decides.
platform::GRef<GtkIconPaintable> lookUp(GtkIconTheme* theme, const std::string& name, int size, int scale) {
    auto icon = platform::GRef<GtkIconPaintable>::adopt(gtk_icon_theme_lookup_icon(
        theme, name.c_str(), nullptr, size, scale, GTK_TEXT_DIR_NONE, GTK_ICON_LOOKUP_FORCE_SYMBOLIC));
    const char* found = icon ? gtk_icon_paintable_get_icon_name(icon.get()) : nullptr;
    if (!found || name != found)
        return {};
    return icon;
}

std::mutex cacheLock;
std::map<std::string, std::string, std::less<>>& cache() {
    static std::map<std::string, std::string, std::less<>> entries;
    return entries;
}

std::optional<std::string> dataURL(GdkPixbuf* pixbuf) {
    gchar* png = nullptr;
    gsize len = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &png, &len, "png", nullptr, nullptr))
        return std::nullopt;
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png), len);
    std::string url = std::string("data:image/png;base64,") + b64;
    g_free(b64);
    g_free(png);
    return url;
}

platform::GRef<GdkPixbuf> renderDoor(bool open) {
    const int px = static_cast<int>(std::ceil(kDoorPoints * kScale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    drawDoor(cr, open, kDoorPoints);
    cairo_destroy(cr);
    auto pixbuf = platform::GRef<GdkPixbuf>::adopt(
        cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? gdk_pixbuf_get_from_surface(surface, 0, 0, px, px)
                                                              : nullptr);
    cairo_surface_destroy(surface);
    return pixbuf;
}

platform::GRef<GdkPixbuf> renderIcon(std::string_view iconName, double size) {
    GtkIconTheme* theme = iconTheme();
    std::string name(iconName);
    if (!theme || !(size > 0 && size <= kMaxPoints))
        return {};
    const int px = static_cast<int>(std::ceil(size * kScale));
    auto icon = lookUp(theme, name, static_cast<int>(std::ceil(size)), kScale);
    auto file = platform::GRef<GFile>::adopt(icon ? gtk_icon_paintable_get_file(icon.get()) : nullptr);
    if (!file)
        return {};
    auto stream = platform::GRef<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, nullptr));
    if (!stream)
        return {};
    auto loaded = platform::GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_stream_at_scale(G_INPUT_STREAM(stream.get()), px, px, TRUE, nullptr, nullptr));
    if (!loaded)
        return {};
    auto pixbuf = platform::GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    if (!pixbuf)
        return {};
    // Symbolic icons come in the theme's foreground grey, some with coloured
    // parts; the page tints glyphs itself and wants them black, keeping only
    // their shape (the alpha).
    const int w = gdk_pixbuf_get_width(pixbuf.get()), h = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guchar* p = pixels + y * stride + x * 4;
            p[0] = p[1] = p[2] = 0;
        }
    return pixbuf;
}

}  // namespace

std::optional<std::string_view> symbolIconName(std::string_view name) {
    for (const auto& s : kSymbols)
        if (s.name == name)
            return s.icon;
    return std::nullopt;
}

platform::GRef<GIcon> symbolIcon(std::string_view name) {
    auto icon = symbolIconName(name);
    GtkIconTheme* theme = iconTheme();
    if (!icon || !theme)
        return {};
    std::string iconName(*icon);
    if (!lookUp(theme, iconName, 16, 1))
        return {};
    return platform::GRef<GIcon>::adopt(g_themed_icon_new(iconName.c_str()));
}

std::string symbolCacheKey(std::string_view name, double size) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, size);
    std::string number(buf, res.ptr);
    if (number.find_first_of(".eEn") == std::string::npos)  // "n": inf and nan stay as they are
        number += ".0";
    std::string key(name);
    key += '@';
    key += number;
    return key;
}

std::optional<std::string> symbolDataURL(const std::string& name, double size) {
    const std::string key = symbolCacheKey(name, size);
    {
        std::lock_guard lock(cacheLock);
        auto it = cache().find(key);
        if (it != cache().end())
            return it->second;
    }
    platform::GRef<GdkPixbuf> pixbuf;
    if (name == "door.closed" || name == "door.open")
        pixbuf = renderDoor(name == "door.open");
    else if (auto icon = symbolIconName(name))
        pixbuf = renderIcon(*icon, size);
    if (!pixbuf)
        return std::nullopt;
    auto url = dataURL(pixbuf.get());
    if (!url)
        return std::nullopt;
    // Two threads may draw the same glyph at once; the later store wins.
    std::lock_guard lock(cacheLock);
    cache()[key] = *url;
    return url;
}
