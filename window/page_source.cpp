#include "window/page_source.h"

#include "platform/gobject_ptr.h"
#include "window/app_scheme.h"
#include "window/asset_bundle.h"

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
    // WebKitGTK lets a file:// page read the files beside it; a packed page
    // is served by the noravi-app scheme. Either way one plain load.
    webkit_web_view_load_uri(view, source.url.c_str());
}

}  // namespace PageLoad
