#include "export/html_export.h"

#include "store/fileio.h"
#include "web/asset_bundle.h"
#include "web/page_source.h"
#include "window/local_images.h"

#include <glib.h>

#include <cstdint>
#include <regex>

namespace HtmlExport {

namespace {

bool isUTF8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

std::optional<std::string> pageFile(const std::string& name) {
    if (auto packed = AssetBundle::data(name))
        return std::string(*packed);
    return FS::readFile(PageLoad::webRoot() + "/" + name);
}

std::string inlineWoff2Fonts(std::string_view css,
                             const std::function<std::optional<std::string>(const std::string&)>& font) {
    static const std::regex source(R"re(src:url\(fonts/([^)]+?\.woff2)\) format\("woff2"\)[^;}]*)re");
    std::string out;
    out.reserve(css.size());
    auto last = css.begin();
    for (std::cregex_iterator it(css.begin(), css.end(), source), end; it != end; ++it) {
        const std::cmatch& m = *it;
        out.append(last, m[0].first);
        if (auto bytes = font(m[1].str()))
            out += "src:url(data:font/woff2;base64," + AssetBundle::base64Encode(*bytes) + ") format(\"woff2\")";
        else
            out.append(m[0].first, m[0].second);
        last = m[0].second;
    }
    out.append(last, css.end());
    return out;
}

std::string katexCSS() {
    // The packed copy when it is text, else the one on disk.
    std::optional<std::string> css;
    if (auto packed = AssetBundle::data("katex/katex.min.css"); packed && isUTF8(*packed))
        css = std::string(*packed);
    else if (auto disk = FS::readFile(PageLoad::webRoot() + "/katex/katex.min.css"); disk && isUTF8(*disk))
        css = std::move(disk);
    if (!css)
        return {};
    return inlineWoff2Fonts(*css, [](const std::string& name) { return pageFile("katex/fonts/" + name); });
}

std::string replaceKatexMarkers(std::string_view html, std::string_view css) {
    const std::string style = "<style>" + std::string(css) + "</style>";
    std::string out;
    out.reserve(html.size());
    std::size_t from = 0;
    for (std::size_t at; (at = html.find(kKatexMarker, from)) != std::string_view::npos;) {
        out.append(html, from, at - from);
        out += style;
        from = at + kKatexMarker.size();
    }
    out.append(html, from);
    return out;
}

std::string complete(std::string_view html, const std::set<std::string>& permitted) {
    std::string text = LocalImages::inlineForExport(html, [&](const std::string& p) { return permitted.count(p) > 0; });
    if (text.find(kKatexMarker) == std::string::npos)
        return text;
    return replaceKatexMarkers(text, katexCSS());
}

}  // namespace HtmlExport
