// Making the page's HTML export self-contained: local pictures and the KaTeX
// style sheet, with its fonts, go into the text itself, so the file shows the
// same anywhere and asks no one for anything.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace HtmlExport {

// Where the page's text wants the KaTeX style sheet.
inline constexpr std::string_view kKatexMarker = "<!--OQ-KATEX-->";

// A file of the page's build ("katex/katex.min.css", ...): the packed copy,
// else the one in the page folder on disk.
std::optional<std::string> pageFile(const std::string& name);

// Replaces every woff2 font source of the style sheet, and whatever further
// sources its declaration lists, by a font/woff2 data URL of the font file
// `font` answers for its name ("KaTeX_Main-Regular.woff2"); a source whose
// font it does not answer is left as it was.
std::string inlineWoff2Fonts(std::string_view css,
                             const std::function<std::optional<std::string>(const std::string&)>& font);

// The KaTeX style sheet with its fonts inlined; empty when the style sheet
// cannot be read as UTF-8 text.
std::string katexCSS();

// Every marker replaced by a style element holding css.
std::string replaceKatexMarkers(std::string_view html, std::string_view css);

// The page's HTML made self-contained, on any thread: every picture in
// `permitted` becomes a data URL, however large, any other local picture its
// alt text (the file names no place on this computer), and the style sheet
// stands where the markers were.
std::string complete(std::string_view html, const std::set<std::string>& permitted);

}  // namespace HtmlExport
