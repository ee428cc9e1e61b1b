#include "window/page_source.h"

#include "platform/gobject_ptr.h"
#include "window/app_scheme.h"
#include "window/asset_bundle.h"
#include "window/page_nonce.h"

#include <webkit/webkit.h>

#include <filesystem>

#ifndef NORAVI_RESOURCES_DIR
#define NORAVI_RESOURCES_DIR "/usr/local/share/noravi"
#endif

namespace PageLoad {

namespace {

// The folder of the running program. /proc/self/exe names it even when the
// program was started through PATH or a relative name.
std::string exeDir() {
    platform::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe)
        return {};
    return std::filesystem::path(exe.get()).parent_path().string();
}

}  // namespace

std::string diskFolder(const std::string& resourcesDir, const std::string& exeDir) {
    std::error_code ec;
    const auto web = std::filesystem::path(resourcesDir) / "web";
    if (!resourcesDir.empty() && std::filesystem::is_directory(web, ec))
        return web.string();
    return (std::filesystem::path(exeDir) / "../../../page/dist").lexically_normal().string();
}

std::string webRoot() {
    return diskFolder(NORAVI_RESOURCES_DIR, exeDir());
}

PageSource source() {
    if (AssetBundle::hasAnyEntry())
        return {kPageURL, {}};
    PageSource s;
    s.folder = webRoot();
    const std::string index = (std::filesystem::path(s.folder) / "index.html").string();
    platform::GCharPtr url(g_filename_to_uri(index.c_str(), nullptr, nullptr));
    s.url = url ? url.get() : "";
    return s;
}

void load(WebKitWebView* view, const PageSource& source) {
    // A packed page is served by the noravi-app scheme, which gives it its
    // nonce. A page on disk is read here and given one the same way; with
    // its file:// URL as base it still reads the files beside it.
    if (source.folder.empty()) {
        webkit_web_view_load_uri(view, source.url.c_str());
        return;
    }
    const std::string index = (std::filesystem::path(source.folder) / "index.html").string();
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(index.c_str(), &text, &length, nullptr)) {
        // Let the view report the missing page as it reports any load error.
        webkit_web_view_load_uri(view, source.url.c_str());
        return;
    }
    platform::GCharPtr owner(text);
    const std::string page = PageNonce::stamp({text, length}, PageNonce::fresh());
    webkit_web_view_load_html(view, page.c_str(), source.url.c_str());
}

}  // namespace PageLoad
