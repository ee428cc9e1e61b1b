/*
 * Chooses where the page is read from and starts its load. source() leaves the folder empty when
 * the bundle has an entry and otherwise fills it from webRoot(); load() uses only the URL, which
 * is the same in both cases. diskEntry() reads files under webRoot() on demand into a map that
 * lasts for the run.
 */
#include "web/page_source.h"

#include "platform/gobject_ptr.h"
#include "web/app_scheme.h"
#include "web/asset_bundle.h"

#include <webkit/webkit.h>

#include <filesystem>
#include <map>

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
    // An empty resourcesDir would test "web" in the current directory, so it is ruled out. With
    // ec, a failing test counts as no folder instead of throwing.
    if (!resourcesDir.empty() && std::filesystem::is_directory(web, ec))
        return web.string();
    // From /src/build/x/app this gives /src/page/dist, worked out on the text alone; nothing
    // checks that it exists.
    return (std::filesystem::path(exeDir) / "../../../page/dist").lexically_normal().string();
}

std::string webRoot() {
    return diskFolder(NORAVI_RESOURCES_DIR, exeDir());
}

PageSource source() {
    if (AssetBundle::hasAnyEntry())
        return {kPageURL, {}};
    return {kPageURL, webRoot()};
}

void load(WebKitWebView* view, const PageSource& source) {
    webkit_web_view_load_uri(view, source.url.c_str());
}

std::optional<std::string_view> diskEntry(std::string_view name) {
    // Node-based: the views handed out stay valid while entries are added.
    static std::map<std::string, std::string, std::less<>> files;
    if (auto it = files.find(name); it != files.end())
        return std::string_view(it->second);
    const std::string path = (std::filesystem::path(webRoot()) / std::string(name)).string();
    gchar* text = nullptr;
    gsize length = 0;
    // A failed read is not remembered, so the next call for that name tries the disk again.
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return std::nullopt;
    platform::GCharPtr owner(text);
    auto [it, added] = files.emplace(std::string(name), std::string(text, length));
    return std::string_view(it->second);
}

}  // namespace PageLoad
