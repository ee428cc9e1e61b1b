/*
 * Scans an HTML text from left to right and reports where its picture tags and their src values
 * stand. find goes from one opening angle bracket to the next and decides whether it begins a
 * comment, a declaration, an end tag, a start tag or plain text. readAttributes then carries it
 * past the tag, and rawTextEnd past content that is not markup. All positions are byte offsets
 * into the caller's text, so the caller can splice that text itself. Nothing is kept between
 * calls.
 */
#include "window/img_tags.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace ImgTags {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

// Elements whose content is text up to their own end tag, never markup.
bool holdsRawText(const std::string& tag) {
    // The names are lowercase and compared exactly, so the caller must lower the tag first, as
    // find does.
    static constexpr std::array<std::string_view, 10> kRaw = {
        "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"};
    return std::find(kRaw.begin(), kRaw.end(), tag) != kRaw.end();
}

// Where the end tag "</tag" of a raw-text element begins, or the end.
std::size_t rawTextEnd(std::string_view html, std::size_t from, const std::string& tag) {
    // HTML has no end tag for this element: everything after it is its content.
    if (tag == "plaintext")
        return html.size();
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        const std::size_t name = at + 2;
        // The name no longer fits, and later matches have even less room, so the element runs to
        // the end of the text.
        if (name + tag.size() > html.size())
            break;
        if (lower(html.substr(name, tag.size())) != tag)
            continue;
        // The name must end here. For "title", an end tag spelled "titles" has an "s" at this
        // place and does not close the element.
        const std::size_t after = name + tag.size();
        if (after == html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>')
            return at;
    }
    return html.size();
}

// The offsets count from the start of the whole text, not of the tag. Without a value both stay 0,
// which reads as an empty range.
struct Attribute {
    std::string name;  // lowercase
    std::size_t valueBegin = 0, valueEnd = 0;
    bool hasValue = false;
};

// Reads the attributes of a tag from `at` (just after its name) to its ">"
// (or the end of the text); answers the position after the tag.
std::size_t readAttributes(std::string_view html, std::size_t at, std::vector<Attribute>* out) {
    const std::size_t n = html.size();
    // Each round takes at least one character as a name, so the loop ends on any input.
    while (at < n) {
        while (at < n && (isSpace(html[at]) || html[at] == '/'))
            ++at;
        if (at >= n)
            break;
        if (html[at] == '>')
            return at + 1;
        Attribute a;
        const std::size_t nameBegin = at;
        ++at;  // a name may begin with "="
        while (at < n && !isSpace(html[at]) && html[at] != '/' && html[at] != '>' && html[at] != '=')
            ++at;
        a.name = lower(html.substr(nameBegin, at - nameBegin));
        // look runs ahead while at stays put. In "alt src=x" no equals sign follows the space
        // after alt, so alt has no value and the next round starts at that space.
        std::size_t look = at;
        while (look < n && isSpace(html[look]))
            ++look;
        if (look < n && html[look] == '=') {
            at = look + 1;
            while (at < n && isSpace(html[at]))
                ++at;
            a.hasValue = true;
            if (at < n && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at];
                a.valueBegin = at + 1;
                // A quote that is never closed takes the rest of the text as its value, and the
                // tag then ends with the text.
                const std::size_t close = html.find(quote, a.valueBegin);
                a.valueEnd = close == std::string_view::npos ? n : close;
                at = close == std::string_view::npos ? n : close + 1;
            } else {
                // An unquoted value ends at white space or the closing bracket but not at a slash,
                // so "src=a/b/" keeps its last slash.
                a.valueBegin = at;
                while (at < n && !isSpace(html[at]) && html[at] != '>')
                    ++at;
                a.valueEnd = at;
            }
        }
        // find passes null for an end tag. Its attributes are still read, because a closing
        // bracket inside a quoted value does not end the tag.
        if (out)
            out->push_back(std::move(a));
    }
    return n;
}

void appendUtf8(std::string& out, gunichar c) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

}  // namespace

// Decoding is a single pass: "&amp;lt;" becomes "&lt;" and stays so. Names are matched with their
// case and their semicolon; a reference without the semicolon is kept as text.
std::string decodeReferences(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", "\u00a0"}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto& [name, value] : kNamed)
            if (rest.substr(0, name.size()) == name) {
                out += value;
                // The ampersand plus the name, whose length includes the semicolon: 1 + 3 = 4 for
                // "&lt;".
                i += 1 + name.size();
                done = true;
                break;
            }
        if (!done && rest.size() > 1 && rest[0] == '#') {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            const std::size_t digits = hex ? 2 : 1;
            unsigned long code = 0;
            // For "&#x" at the very end of the text, first is already the end. from_chars then
            // reports an error and the ampersand is copied as it is.
            const char* first = rest.data() + digits;
            auto [end, ec] = std::from_chars(first, rest.data() + rest.size(), code, hex ? 16 : 10);
            // At least one digit must have been read, and a semicolon must follow inside the text.
            // A surrogate such as "&#xD800;" is kept as written. Zero is tested on its own because
            // g_unichar_validate accepts it.
            if (ec == std::errc() && end != first && end < rest.data() + rest.size() && *end == ';' &&
                g_unichar_validate(static_cast<gunichar>(code)) && code != 0) {
                appendUtf8(out, static_cast<gunichar>(code));
                // The ampersand, the part up to the semicolon, and the semicolon: 1 + 3 + 1 = 5
                // for "&#65;".
                i += 1 + static_cast<std::size_t>(end - rest.data()) + 1;
                done = true;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

// Quotes are not escaped, so the result fits between tags but not inside an attribute value.
std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::vector<Img> find(std::string_view html) {
    std::vector<Img> found;
    const std::size_t n = html.size();
    std::size_t at = 0;
    // Each branch moves at past the bracket it stands on. Those that find no end set it to n,
    // where the search fails and the loop stops.
    while ((at = html.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = html.substr(at);
        // Comments are tested before other declarations, which end at the first closing bracket; a
        // picture inside a comment would otherwise be taken for a real one.
        if (rest.substr(0, 4) == "<!--") {
            // These two short forms are complete, empty comments. A search for the usual end mark
            // from at + 4 would miss their end and swallow the text after them.
            if (rest.substr(0, 5) == "<!-->") {
                at += 5;
            } else if (rest.substr(0, 6) == "<!--->") {
                at += 6;
            } else {
                const std::size_t close = html.find("-->", at + 4);
                at = close == std::string_view::npos ? n : close + 3;
            }
            continue;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t close = html.find('>', at);
            at = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        const bool endTag = rest.size() > 2 && rest[1] == '/' && isAlpha(rest[2]);
        if (!endTag && !(rest.size() > 1 && isAlpha(rest[1]))) {
            ++at;  // a "<" that opens nothing is text
            continue;
        }
        const std::size_t nameBegin = at + (endTag ? 2 : 1);
        std::size_t nameEnd = nameBegin;
        while (nameEnd < n && !isSpace(html[nameEnd]) && html[nameEnd] != '/' && html[nameEnd] != '>')
            ++nameEnd;
        const std::string tag = lower(html.substr(nameBegin, nameEnd - nameBegin));
        if (endTag) {
            at = readAttributes(html, nameEnd, nullptr);
            continue;
        }
        std::vector<Attribute> attributes;
        const std::size_t tagEnd = readAttributes(html, nameEnd, &attributes);
        if (tag == "img") {
            Img img;
            img.tagBegin = at;
            img.tagEnd = tagEnd;
            // As a browser does, the first of repeated attributes counts.
            bool srcSeen = false, altSeen = false;
            for (const Attribute& a : attributes) {
                if (a.name == "src" && !srcSeen) {
                    // Set before the value is looked at: in a tag with a bare "src" and then
                    // "src=x", the second one is ignored and hasSrc stays false.
                    srcSeen = true;
                    if (!a.hasValue)
                        continue;
                    img.hasSrc = true;
                    img.srcBegin = a.valueBegin;
                    img.srcEnd = a.valueEnd;
                    // The range covers the spelling in the text, src the decoded value, so their
                    // lengths can differ: "a&amp;b" spans 7 bytes and decodes to 3.
                    img.src = decodeReferences(html.substr(a.valueBegin, a.valueEnd - a.valueBegin));
                } else if (a.name == "alt" && !altSeen) {
                    altSeen = true;
                    img.alt = decodeReferences(html.substr(a.valueBegin, a.valueEnd - a.valueBegin));
                }
            }
            found.push_back(std::move(img));
        }
        // After raw text the scan resumes at the element's end tag, which the next round reads
        // like any other end tag.
        at = holdsRawText(tag) ? rawTextEnd(html, tagEnd, tag) : tagEnd;
    }
    return found;
}

}  // namespace ImgTags
