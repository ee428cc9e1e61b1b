/*
 * Marks the program's own copies on the clipboard and recognises them at paste time. A write puts
 * a fingerprint of the text beside the text; a later read counts as own only when the fingerprint
 * recomputed from the text it got equals the mark. clipWrite() also queues delayed passes through
 * tagOwnCopy(), which put lost marks back. The generation counter ties them together: each write
 * raises it, and a pass holding an older number gives up.
 */
#include "store/clipboard.h"

#include "platform/clock.h"
#include "platform/gobject_ptr.h"
#include "platform/pasteboard.h"
#include "store/metadir.h"
#include "store/unicode.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>

namespace FS {

namespace {

using nlohmann::json;
using platform::PasteItem;

std::atomic<std::uint64_t> generation{0};
platform::Clock* testClock = nullptr;

// Looked up at each use, so a replaced clock affects only passes scheduled afterwards.
platform::Clock& clock() {
    return testClock ? *testClock : platform::systemClock();
}

// Whitespace and newlines: tab, the space separators, U+000A-U+000D, NEL and
// the line and paragraph separators.
bool isTrimmed(UChar32 c) {
    return c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

// Evens out differences that a trip through another program may cause, so the fingerprint survives
// them. A CR is dropped only before LF, and the bytes C2 A0 are the no-break space in UTF-8: "
// a\r\nb " with either kind of space at its ends becomes "a\nb".
std::string normalised(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            s += ' ';
            ++i;
            continue;
        }
        s += text[i];
    }
    return FS::trimWhere(s, [](char32_t c) { return isTrimmed(static_cast<UChar32>(c)); });
}

// The order is fixed: isOwn() and extOf() find the text at index 0, the fingerprint at 1 and the
// extra data at 2.
const std::vector<std::string>& markTypes() {
    static const std::vector<std::string> types{platform::kPlainTextType, internalMimeType, extMimeType};
    return types;
}

// A mark alone proves nothing; it must fit the text from the same read, so a mark beside different
// text is rejected.
bool isOwn(const std::vector<std::optional<std::string>>& got) {
    return got[0] && got[1] && *got[1] == clipFingerprint(*got[0]);
}

json extOf(const std::vector<std::optional<std::string>>& got) {
    if (!isOwn(got) || !got[2])
        return nullptr;
    std::optional<json> v = parseJSON(*got[2]);
    // A bare number, string or other scalar is answered as null, like text that doesn't parse.
    if (!v || !(v->is_object() || v->is_array()))
        return nullptr;
    return std::move(*v);
}

}  // namespace

std::string clipFingerprint(std::string_view text) {
    std::string s = normalised(text);
    platform::GCharPtr hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(s.data()),
                                                       s.size()));
    return hex ? std::string(hex.get()) : std::string();
}

std::uint64_t copyGeneration() {
    return generation.load();
}

std::uint64_t bumpCopyGeneration() {
    return ++generation;
}

void clipWrite(const std::string& text, const std::optional<std::string>& html, bool own,
               const std::optional<std::string>& ext) {
    // Raised before the new contents are declared, so passes still waiting from an earlier copy
    // find themselves outdated.
    const std::uint64_t gen = bumpCopyGeneration();
    std::optional<std::string> extra = own ? ext : std::nullopt;
    std::vector<PasteItem> items{{platform::kPlainTextType, text}};
    if (html)
        items.push_back({platform::kHTMLType, *html});
    std::string fingerprint = clipFingerprint(text);
    if (own)
        items.push_back({internalMimeType, fingerprint});
    if (extra)
        items.push_back({extMimeType, *extra});
    platform::pasteboard().declare(std::move(items));
    if (!own)
        return;
    // The passes are all queued now, 20 to 800 ms ahead, and run after this function has returned;
    // hence they capture copies, not references.
    for (double delay : {0.02, 0.06, 0.15, 0.35, 0.8})
        clock().schedule(delay, [gen, fingerprint, extra] { tagOwnCopy(gen, fingerprint, extra); });
}

void tagOwnCopy(std::uint64_t gen, const std::string& fingerprint, const std::optional<std::string>& ext) {
    // Checked before the read to spare it when the pass is already outdated, and again in the
    // callback because the generation can change meanwhile.
    if (copyGeneration() != gen)
        return;
    platform::pasteboard().read(
        {platform::kPlainTextType, internalMimeType},
        [gen, fingerprint, ext](std::vector<std::optional<std::string>> got) {
            // The read took a while: a newer write or a forget wins.
            if (copyGeneration() != gen || !got[0] || clipFingerprint(*got[0]) != fingerprint)
                return;
            if (got[1] && *got[1] == fingerprint)
                return;
            std::vector<PasteItem> marks{{internalMimeType, fingerprint}};
            if (ext)
                marks.push_back({extMimeType, *ext});
            // The generation is left as it is, so the remaining passes can still act if the marks
            // are lost again.
            platform::pasteboard().add(std::move(marks));
        });
}

void setClipboard(const std::string& text) {
    // Ends the passes of an earlier clipWrite(), which could otherwise add its extra data if this
    // text has the same fingerprint.
    bumpCopyGeneration();
    platform::pasteboard().declare({{platform::kPlainTextType, text}, {internalMimeType, clipFingerprint(text)}});
}

void clipboardIsOwn(std::function<void(bool)> done) {
    platform::pasteboard().read({platform::kPlainTextType, internalMimeType},
                                [done = std::move(done)](std::vector<std::optional<std::string>> got) {
                                    got.emplace_back();
                                    done(isOwn(got));
                                });
}

void clipboardExt(std::function<void(json)> done) {
    // Goes through clipInfo() so that extra data is handed out only after the ownership check.
    clipInfo([done = std::move(done)](bool, json ext) { done(std::move(ext)); });
}

void clipInfo(std::function<void(bool, json)> done) {
    platform::pasteboard().read(markTypes(), [done = std::move(done)](std::vector<std::optional<std::string>> got) {
        done(isOwn(got), extOf(got));
    });
}

void setClipboardClock(platform::Clock* c) {
    // Only the pointer is kept, so the clock must stay alive until it is replaced or reset with
    // nullptr.
    testClock = c;
}

}  // namespace FS
