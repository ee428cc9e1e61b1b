// The picture elements of an HTML text, found the way a browser would find
// them: only real <img> tags count. Text that merely looks like one (a code
// sample, escaped or not; a comment; the content of a script, style or
// textarea) is left alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ImgTags {

// One <img> element: where the whole tag stands, where the value of its src
// attribute stands (inside the quotes, when quoted), and that value and its
// alt text with character references decoded.
struct Img {
    std::size_t tagBegin = 0, tagEnd = 0;  // [tagBegin, tagEnd) covers "<img ...>"
    std::size_t srcBegin = 0, srcEnd = 0;  // empty range when the tag has no src
    bool hasSrc = false;
    std::string src;
    std::string alt;
};

// Every <img> element of html, in order.
std::vector<Img> find(std::string_view html);

// Character references decoded (named ones for the characters a serializer
// escapes, and numeric ones); anything else is kept as written.
std::string decodeReferences(std::string_view text);

// Text escaped to stand as HTML text content.
std::string escapeText(std::string_view text);

}  // namespace ImgTags
