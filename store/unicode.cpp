/*
 * Checks, normalizes, lowercases, trims and cuts UTF-8 text, with GLib for validation and ICU for
 * the rest. Most functions answer plain ASCII directly and fall back to bytes or the unchanged
 * text when the input is not valid UTF-8. Other text is converted to UTF-16 for ICU, so positions
 * from ICU are UTF-16 units and must be turned back into bytes before they are returned. Lengths
 * are passed to ICU as int32_t, which limits texts to under 2^31 bytes.
 */
#include "store/unicode.h"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace FS {

namespace {

std::unique_ptr<icu::BreakIterator> graphemeIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return nullptr;
    // The iterator keeps a reference to the text, so the string must outlive it and stay
    // unmodified.
    it->setText(text);
    return it;
}

}  // namespace

bool isValidUTF8(std::string_view s) {
    // GLib also rejects a zero byte inside the given length, so text containing one counts as
    // invalid.
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

std::string nfc(std::string_view s) {
    if (isAscii(s) || !isValidUTF8(s))
        return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    if (n->isNormalized(u, status) && U_SUCCESS(status))
        return std::string(s);
    // ICU calls return at once when handed a failed status, so a failed check must be cleared
    // before normalizing.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(u, status);
    if (U_FAILURE(status))
        return std::string(s);
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string trimWhere(std::string_view s, bool (*trimmed)(char32_t)) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // c is negative for malformed bytes, so trimming stops there and leaves them in place.
        // start moves only after a character was accepted.
        U8_NEXT(p, next, length, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c)))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        // Reads backwards but not past start, so text trimmed away entirely ends with end equal to
        // start and gives an empty string.
        U8_PREV(p, start, prev, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c)))
            break;
        end = prev;
    }
    return std::string(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string lowerRoot(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (!isValidUTF8(s))
        return std::string(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless letter. The byte length may change.
    u.toLower(icu::Locale::getRoot());
    std::string result;
    u.toUTF8String(result);
    return result;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Both must be ASCII to stop here, because normalization can turn other characters into ASCII:
    // the Kelvin sign becomes "K".
    if (isAscii(a) && isAscii(b))
        return false;
    return nfc(a) == nfc(b);
}

std::size_t graphemeCount(std::string_view s) {
    // In ASCII only CR LF joins two bytes into one grapheme, so text without a CR can be counted
    // by bytes. "a\r\n" goes on to ICU and counts 2.
    if ((isAscii(s) && s.find('\r') == std::string_view::npos) || !isValidUTF8(s))
        return s.size();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    auto it = graphemeIterator(u);
    if (!it)
        return static_cast<std::size_t>(u.countChar32());
    std::size_t n = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++n;
    return n;
}

std::size_t graphemeOffset(std::string_view s, std::size_t n) {
    if (n == 0)
        return 0;
    if ((isAscii(s) && s.find('\r') == std::string_view::npos) || !isValidUTF8(s))
        return n < s.size() ? n : s.size();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    auto it = graphemeIterator(u);
    if (!it)
        return s.size();
    int32_t unit = 0;
    std::size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
        unit = p;
        if (++count == n)
            break;
    }
    // Fewer than n graphemes means the whole text.
    if (count < n)
        return s.size();
    // Back from UTF-16 units to UTF-8 bytes.
    std::string prefix;
    // For "e" with a combining acute accent, then "x", n = 1 stops at unit 2, which is 3 bytes of
    // UTF-8.
    u.tempSubString(0, unit).toUTF8String(prefix);
    return prefix.size();
}

std::size_t cutOffset(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes)
        return s.size();
    if (!isValidUTF8(s)) {
        std::size_t end = maxBytes;
        // Steps back while the first byte left out is a continuation byte, so no sequence is
        // split. s[end] is in range because the text is longer than maxBytes.
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        return end;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    auto it = graphemeIterator(u);
    std::size_t best = 0;
    std::size_t bytes = 0;
    int32_t from = 0;
    for (int32_t p = it ? it->next() : icu::BreakIterator::DONE; p != icu::BreakIterator::DONE; p = it->next()) {
        std::string piece;
        u.tempSubString(from, p - from).toUTF8String(piece);
        // Only whole graphemes are taken: "ab" and a two-byte letter with a limit of 3 give 2. The
        // result is 0 when the first grapheme alone is too long, or when there is no iterator.
        if (bytes + piece.size() > maxBytes)
            break;
        bytes += piece.size();
        best = bytes;
        from = p;
    }
    return best;
}

}  // namespace FS
