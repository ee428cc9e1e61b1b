// The document text codec: bytes to text in many encodings, text to UTF-8.

#include "store/docio.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>

#include <array>
#include <cstring>
#include <memory>

namespace DocIO {

namespace {

// Strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool validUTF8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if (chunk & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            if (c == 0xE0 && p[1] < 0xA0)
                return false;  // overlong
            if (c == 0xED && p[1] > 0x9F)
                return false;  // surrogate
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                return false;
            if (c == 0xF0 && p[1] < 0x90)
                return false;  // overlong
            if (c == 0xF4 && p[1] > 0x8F)
                return false;  // above U+10FFFF
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

const char* icuName(Encoding e) {
    switch (e) {
    case Encoding::UTF8: return "UTF-8";
    case Encoding::UTF16LE: return "UTF-16LE";
    case Encoding::UTF16BE: return "UTF-16BE";
    case Encoding::GB18030: return "GB18030";
    case Encoding::Big5: return "Big5";
    case Encoding::ShiftJIS: return "Shift_JIS";
    case Encoding::EUCKR: return "EUC-KR";
    case Encoding::Windows1252: return "windows-1252";
    case Encoding::ISOLatin1: return "ISO-8859-1";
    case Encoding::MacRoman: return "macintosh";
    }
    return "UTF-8";
}

// The five legacy candidates, in the order they are suggested and tried.
constexpr std::array<Encoding, 5> kLegacy = {Encoding::GB18030, Encoding::Big5, Encoding::ShiftJIS,
                                             Encoding::EUCKR, Encoding::Windows1252};

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts all of bytes strictly: any byte sequence the converter cannot map,
// and a sequence cut off at the end, fail the whole conversion.
std::optional<std::string> convertStrict(std::string_view bytes, Encoding e) {
    if (bytes.empty())
        return std::string();
    if (bytes.size() > static_cast<size_t>(INT32_MAX / 2))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(icuName(e), &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString u;
    // Every supported encoding yields at most one UTF-16 unit per byte (two
    // for a four-byte GB18030 sequence, which covers four bytes).
    int32_t capacity = static_cast<int32_t>(bytes.size()) + 1;
    UChar* buffer = u.getBuffer(capacity);
    if (!buffer)
        return std::nullopt;
    int32_t length = ucnv_toUChars(conv.get(), buffer, capacity, bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &status);
    u.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::optional<Encoding> candidateFor(const char* icuDetected) {
    if (!icuDetected)
        return std::nullopt;
    std::string_view n(icuDetected);
    if (n == "GB18030")
        return Encoding::GB18030;
    if (n == "Big5")
        return Encoding::Big5;
    if (n == "Shift_JIS")
        return Encoding::ShiftJIS;
    if (n == "EUC-KR")
        return Encoding::EUCKR;
    // The detector reports Western single-byte text as ISO-8859-1 or
    // windows-1252; the candidate for it is Windows-1252.
    if (n == "windows-1252" || n == "ISO-8859-1")
        return Encoding::Windows1252;
    return std::nullopt;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The detector weighs byte statistics; a large sample decides as well as the
// whole file, and the strict conversion that follows still checks every byte.
constexpr size_t kDetectorSample = 64 * 1024;

// The detector's best answer among the five candidates (ties go to the
// earlier candidate).
std::optional<Encoding> detect(std::string_view bytes) {
    bytes = bytes.substr(0, kDetectorSample);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> det(ucsdet_open(&status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucsdet_setText(det.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(det.get(), &count, &status);
    if (U_FAILURE(status) || !matches)
        return std::nullopt;
    std::optional<Encoding> best;
    int32_t bestConfidence = 0;
    size_t bestRank = kLegacy.size();
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        std::optional<Encoding> e = candidateFor(ucsdet_getName(matches[i], &s));
        if (!e || U_FAILURE(s))
            continue;
        int32_t confidence = ucsdet_getConfidence(matches[i], &s);
        if (U_FAILURE(s) || confidence <= 0)
            continue;
        size_t rank = 0;
        while (kLegacy[rank] != *e)
            ++rank;
        if (!best || confidence > bestConfidence || (confidence == bestConfidence && rank < bestRank)) {
            best = e;
            bestConfidence = confidence;
            bestRank = rank;
        }
    }
    return best;
}

template <typename S>
std::optional<Text> finish(S&& text, std::string enc, bool bom, bool utf8) {
    EOLResult eol = detectEOL(std::forward<S>(text));
    Text t;
    t.text = std::move(eol.text);
    t.enc = std::move(enc);
    t.bom = bom;
    t.eol = std::move(eol.eol);
    t.utf8 = utf8;
    return t;
}

// Rule of the zero bytes: ASCII-heavy UTF-16 without a mark has a zero in
// every other byte. Only the first 4096 bytes are counted.
std::optional<Text> utf16ByZeroBytes(std::string_view bytes) {
    std::string_view s = bytes.substr(0, 4096);
    if (s.size() < 8)
        return std::nullopt;
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0)
            ++((i % 2 == 0) ? even : odd);
    }
    const size_t n = s.size();
    if (odd > n / 6 && even < n / 40) {
        if (auto t = convertStrict(bytes, Encoding::UTF16LE))
            return finish(std::move(*t), "UTF-16", false, false);
    }
    if (even > n / 6 && odd < n / 40) {
        if (auto t = convertStrict(bytes, Encoding::UTF16BE))
            return finish(std::move(*t), "UTF-16", false, false);
    }
    return std::nullopt;
}

}  // namespace

std::string encodingName(Encoding e) {
    switch (e) {
    case Encoding::UTF8: return "UTF-8";
    case Encoding::UTF16LE:
    case Encoding::UTF16BE: return "UTF-16";
    case Encoding::GB18030: return "GB18030";
    case Encoding::Big5: return "Big5";
    case Encoding::ShiftJIS: return "Shift JIS";
    case Encoding::EUCKR: return "EUC-KR";
    case Encoding::Windows1252: return "Windows Latin 1";
    case Encoding::ISOLatin1: return "ISO Latin 1";
    case Encoding::MacRoman: return "Mac Roman";
    }
    return "UTF-8";
}

std::optional<Text> decode(std::string_view b) {
    // 1. Byte-order marks.
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
        std::string_view rest = b.substr(3);
        if (!std::memchr(rest.data(), 0, rest.size()) && validUTF8(rest))
            return finish(rest, "UTF-8", true, true);
    } else if (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF")) {
        Encoding e = b[0] == '\xFF' ? Encoding::UTF16LE : Encoding::UTF16BE;
        if (auto t = convertStrict(b.substr(2), e))
            return finish(std::move(*t), "UTF-16", true, false);
    }
    // 2. A zero byte never stands in text of any byte encoding: bytes with
    // zeros are UTF-16 (ASCII saved as UTF-16 without a mark is full of
    // them) or not text at all (an image, an archive, a file of zeros).
    if (std::memchr(b.data(), 0, b.size()))
        return utf16ByZeroBytes(b);
    // 3. Plain UTF-8.
    if (validUTF8(b))
        return finish(b, "UTF-8", false, true);
    // 4. Detection among the legacy candidates, no lossy conversion.
    std::optional<Encoding> tried;
    if (std::optional<Encoding> e = detect(b)) {
        tried = e;
        if (auto t = convertStrict(b, *e))
            return finish(std::move(*t), encodingName(*e), false, false);
    }
    // 5. Plain attempts in order.
    for (Encoding e : kLegacy) {
        if (e == tried)
            continue;  // the same strict conversion already failed
        if (auto t = convertStrict(b, e))
            return finish(std::move(*t), encodingName(e), false, false);
    }
    return std::nullopt;
}

namespace {

struct EOLCounts {
    size_t crlf = 0, cr = 0, lf = 0;
};

// The counts of one pass over the bytes with a pending-CR flag: a CR followed
// by LF is one CRLF, any other CR (also one at the end) a lone CR, any other
// LF a lone LF. Only the CRs need looking at one by one.
EOLCounts countLineEnds(std::string_view text) {
    EOLCounts c;
    size_t allLF = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))); ++q)
        ++allLF;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(end - q)))); ++q) {
        if (q + 1 < end && q[1] == '\n')
            ++c.crlf;
        else
            ++c.cr;
    }
    c.lf = allLF - c.crlf;
    return c;
}

std::string prevailing(const EOLCounts& c) {
    if (c.crlf > c.lf && c.crlf >= c.cr)
        return "\r\n";
    if (c.cr > c.lf && c.cr > c.crlf)
        return "\r";
    return "\n";
}

// CRLF becomes LF, then every remaining CR becomes LF.
std::string normalised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char* cr = static_cast<const char*>(std::memchr(text.data() + i, '\r', text.size() - i));
        size_t at = cr ? static_cast<size_t>(cr - text.data()) : text.size();
        out.append(text, i, at - i);
        if (!cr)
            break;
        out += '\n';
        i = at + 1;
        if (i < text.size() && text[i] == '\n')
            ++i;
    }
    return out;
}

}  // namespace

EOLResult detectEOL(std::string_view text) {
    if (!std::memchr(text.data(), '\r', text.size()))
        return {std::string(text), "\n"};
    return {normalised(text), prevailing(countLineEnds(text))};
}

EOLResult detectEOL(std::string&& text) {
    if (!std::memchr(text.data(), '\r', text.size()))
        return {std::move(text), "\n"};
    return {normalised(text), prevailing(countLineEnds(text))};
}

std::string encode(std::string_view text, const std::optional<std::string>& eol, bool bom) {
    std::string out;
    if (bom)
        out = "\xEF\xBB\xBF";
    if (!eol || *eol == "\n") {
        out.append(text);
        return out;
    }
    out.reserve(out.size() + text.size() + text.size() / 16);
    size_t i = 0;
    while (i < text.size()) {
        const char* lf = static_cast<const char*>(std::memchr(text.data() + i, '\n', text.size() - i));
        size_t at = lf ? static_cast<size_t>(lf - text.data()) : text.size();
        // A CRLF already in the text is one line end, never CR CR LF.
        size_t cut = (lf && at > i && text[at - 1] == '\r') ? at - 1 : at;
        out.append(text, i, cut - i);
        if (!lf)
            break;
        out += *eol;
        i = at + 1;
    }
    return out;
}

}  // namespace DocIO
