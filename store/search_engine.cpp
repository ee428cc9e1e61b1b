/*
 * Compiles a query into an ICU pattern and runs it over the Markdown files below a folder on
 * several threads. run() sorts the files by path, gives each index to searchFile(), and gathers
 * the groups so that the order in which threads finish does not show. searchFile() tests the raw
 * UTF-8 bytes with the prefilter first and converts to UTF-16 and matches only what passes. The
 * prefilter may let through a file without a match but must not reject one that has a match, which
 * is why the case tables exist. The compiled query is shared by the threads, while text buffers
 * are kept per thread.
 */
#include "store/search_engine.h"

#include "store/dirwalk.h"
#include "store/docio.h"
#include "platform/dispatch.h"
#include "store/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace FS::searchengine {

namespace {

// ---------------------------------------------------------------------------
// Case data for the prefilter.

struct CaseReach {
    // Characters that some case operation changes.
    icu::UnicodeSet changing;
    // For a character c, the other characters whose folding or case mappings
    // produce c somewhere: a case-insensitive match of c may stand on them.
    std::unordered_map<UChar32, std::vector<UChar32>> reach;
};

// Records, for each character of a mapping's result, that `from` can produce it. The ligature
// U+FB01 folds to "fi", so it is entered under both "f" and "i". One source can be entered twice
// under the same character, once per mapping.
void addReach(CaseReach& data, UChar32 from, const UChar* s, int32_t len) {
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        U16_NEXT(s, i, len, c);
        if (c != from)
            data.reach[c].push_back(from);
    }
}

const CaseReach& caseReach() {
    // Never destroyed: a search worker may still run while the process exits.
    static const CaseReach& data = *new CaseReach([] {
        CaseReach d;
        UErrorCode status = U_ZERO_ERROR;
        // The set holds what changes under case mapping or under case folding. Only its members
        // are mapped below; any other character maps to itself and would add nothing.
        d.changing.applyPattern(UNICODE_STRING_SIMPLE("[[:CWCM:][:CWCF:]]"), status);
        d.changing.freeze();
        for (int32_t r = 0; r < d.changing.getRangeCount(); ++r) {
            for (UChar32 x = d.changing.getRangeStart(r); x <= d.changing.getRangeEnd(r); ++x) {
                // Two units, because a character above U+FFFF is written as a surrogate pair.
                UChar in[2];
                int32_t inLen = 0;
                U16_APPEND_UNSAFE(in, inLen, x);
                UChar out[32];
                UErrorCode st = U_ZERO_ERROR;
                int32_t n = u_strFoldCase(out, 32, in, inLen, U_FOLD_CASE_DEFAULT, &st);
                if (U_SUCCESS(st))
                    addReach(d, x, out, n);
                st = U_ZERO_ERROR;
                // The empty locale is ICU's root locale, so the table does not vary with the
                // user's language, as the dotted and dotless i would.
                n = u_strToUpper(out, 32, in, inLen, "", &st);
                if (U_SUCCESS(st))
                    addReach(d, x, out, n);
                st = U_ZERO_ERROR;
                n = u_strToLower(out, 32, in, inLen, "", &st);
                if (U_SUCCESS(st))
                    addReach(d, x, out, n);
                UChar32 t = u_totitle(x);
                if (t != x)
                    d.reach[t].push_back(x);
            }
        }
        return d;
    }());
    return data;
}

// Matching c case-insensitively can only ever match c itself.
bool caseStable(UChar32 c) {
    // U+FFFD is refused because converting a file puts it in place of malformed bytes: a match
    // could then stand where the raw bytes do not hold that character.
    const CaseReach& d = caseReach();
    return c != 0xFFFD && !d.changing.contains(c) && d.reach.find(c) == d.reach.end();
}

void appendUTF8(std::string& out, UChar32 c) {
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(buf, static_cast<std::size_t>(n));
}

unsigned char asciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Finds needle in hay with ASCII letters compared without case. The needle must already be in
// lower case, as only the hay's bytes are lowered.
bool containsAsciiFold(std::string_view hay, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0)
        return true;
    if (hay.size() < m)
        return false;
    const unsigned char lo = static_cast<unsigned char>(needle[0]);
    const unsigned char up = (lo >= 'a' && lo <= 'z') ? static_cast<unsigned char>(lo - 'a' + 'A') : lo;
    const char* p = hay.data();
    const char* last = hay.data() + (hay.size() - m);  // last possible start
    auto next = [&](const char* from, unsigned char c) -> const char* {
        if (from > last)
            return nullptr;
        return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(last - from) + 1));
    };
    // Two cursors run through the text, one for each case of the first letter, and the nearer one
    // is tried first. A cursor moves on only after its own candidate failed, so memchr does not
    // scan the same stretch twice for one letter. A first byte without case, such as a digit, uses
    // one cursor.
    const char* nl = next(p, lo);
    const char* nu = up == lo ? nullptr : next(p, up);
    while (nl || nu) {
        const char* cand = !nl ? nu : !nu ? nl : std::min(nl, nu);
        std::size_t i = 1;
        while (i < m && asciiLower(static_cast<unsigned char>(cand[i])) == static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == m)
            return true;
        if (cand == nl)
            nl = next(cand + 1, lo);
        if (cand == nu)
            nu = next(cand + 1, up);
    }
    return false;
}

// Whether hay holds one of the (non-ASCII) UTF-8 sequences. One pass that
// skips plain ASCII eight bytes at a time: most notes are mostly ASCII.
bool containsAnyForeign(std::string_view hay, const std::vector<std::string>& foreign) {
    if (foreign.empty())
        return false;
    // Marks the first byte of each wanted sequence, so the sequences are compared only where one
    // of them can begin. Continuation bytes never equal a lead byte in UTF-8, so a hit cannot
    // start in the middle of a character.
    bool lead[256] = {};
    for (const std::string& f : foreign)
        lead[static_cast<unsigned char>(f[0])] = true;
    const char* p = hay.data();
    const char* end = p + hay.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            // Copied rather than read through a cast pointer, since p may have any alignment.
            std::memcpy(&word, p, 8);
            // The mask picks the top bit of each of the eight bytes; all of them clear means eight
            // ASCII characters, none of which can start a foreign sequence.
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (lead[c]) {
            const std::string_view rest(p, static_cast<std::size_t>(end - p));
            for (const std::string& f : foreign)
                if (rest.size() >= f.size() && std::memcmp(p, f.data(), f.size()) == 0)
                    return true;
        }
        ++p;
    }
    return false;
}

bool containsExact(std::string_view hay, std::string_view needle) {
    if (needle.empty())
        return true;
    return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

// ---------------------------------------------------------------------------
// Texts.

std::string toUTF8(const char16_t* s, std::size_t len) {
    if (len == 0)
        return {};
    std::string out;
    // Three bytes per unit is the most UTF-8 needs: a surrogate pair takes four bytes for its two
    // units, and a lone surrogate becomes the three-byte U+FFFD.
    out.resize(len * 3);
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, s, static_cast<int32_t>(len),
                       0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::u16string fromUTF8(std::string_view s) {
    std::u16string out;
    if (s.empty() || s.size() > INT32_MAX / 2)
        return out;
    // One unit per byte is always room enough, as a four-byte sequence makes only two units. The
    // size is cut to the real length after the conversion.
    out.resize(s.size());
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Newline characters as the context trimming sees them (also VT and FF).
bool isNewlineChar(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A context piece: trimmed of newline characters at both ends, tabs as spaces.
std::string contextPiece(const char16_t* text, std::size_t from, std::size_t to) {
    while (from < to && isNewlineChar(text[from]))
        ++from;
    while (to > from && isNewlineChar(text[to - 1]))
        --to;
    std::u16string piece(text + from, text + to);
    std::replace(piece.begin(), piece.end(), u'\t', u' ');
    return toUTF8(piece.data(), piece.size());
}

// ---------------------------------------------------------------------------
// Matching one file.

struct Budget {
    std::chrono::steady_clock::time_point deadline;
    const Job* job;
};

// ICU calls this from time to time during a match. A false answer makes find() fail with an error
// status, which is how a slow pattern or a cancelled job gets out of a single long match.
UBool keepMatching(const void* context, int32_t) {
    const Budget* b = static_cast<const Budget*>(context);
    return !b->job->isCancelled() && std::chrono::steady_clock::now() < b->deadline;
}

// The line around a match start, found incrementally: matches come in order,
// so every unit of the text is looked at a bounded number of times.
struct LineFinder {
    const char16_t* text;
    std::size_t len;
    std::size_t lineStart = 0;
    std::size_t lineEnd = 0;  // after its terminator
    bool known = false;

    void locate(std::size_t pos) {
        if (known && pos >= lineStart && pos < lineEnd)
            return;
        // Text before the end of the last known line need not be scanned again. A position before
        // that line starts over from 0, which is slower but still right.
        std::size_t floor = known && pos >= lineEnd ? lineEnd : 0;
        std::size_t j = pos;
        // A start on the "\n" of "\r\n" belongs to the line that pair ends.
        if (j < len && text[j] == u'\n' && j > 0 && text[j - 1] == u'\r')
            --j;
        while (j > floor && !isLineBreak(text[j - 1]))
            --j;
        lineStart = j;
        std::size_t k = pos;
        while (k < len && !isLineBreak(text[k]))
            ++k;
        if (k < len)
            lineEnd = (text[k] == u'\r' && k + 1 < len && text[k + 1] == u'\n') ? k + 2 : k + 1;
        else
            lineEnd = len;
        // Keeps the range from being empty, so that the same position is recognised as known next
        // time.
        if (lineEnd <= pos)  // pos == len: an empty last line
            lineEnd = pos + 1;
        known = true;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

bool Prefilter::mayMatch(std::string_view bytes) const {
    switch (kind) {
    case Kind::None:
        return true;
    case Kind::Exact:
        return containsExact(bytes, needle);
    case Kind::AsciiFold:
        return containsAsciiFold(bytes, needle) || containsAnyForeign(bytes, foreign);
    }
    return true;
}

// Picks the run of the query that a file must contain. For "日本 a" without case, the stable run "日本
// " has seven bytes and the ASCII run " a" two, so the first is sought exactly. For "Note 2024"
// the ASCII run has nine bytes against five for " 2024", so the folded search is used. With case
// respected no ASCII run is collected.
Prefilter literalPrefilter(std::u16string_view query, bool caseSensitive) {
    // The longest run of characters that any match must hold verbatim, and
    // (case-insensitive only) the longest run of ASCII characters.
    std::string exact, bestExact, ascii, bestAscii;
    std::vector<UChar32> asciiRun, bestAsciiRun;
    auto closeExact = [&] {
        if (exact.size() > bestExact.size())
            bestExact = exact;
        exact.clear();
    };
    auto closeAscii = [&] {
        if (ascii.size() > bestAscii.size()) {
            bestAscii = ascii;
            bestAsciiRun = asciiRun;
        }
        ascii.clear();
        asciiRun.clear();
    };
    for (std::size_t i = 0; i < query.size();) {
        UChar32 c;
        U16_NEXT(query.data(), i, query.size(), c);
        // Neither U+FFFD nor a surrogate can be relied on to appear in a file's raw bytes, so both
        // end the run.
        bool verbatim = caseSensitive ? (c != 0xFFFD && !U_IS_SURROGATE(c)) : caseStable(c);
        if (verbatim)
            appendUTF8(exact, c);
        else
            closeExact();
        if (!caseSensitive && c < 0x80) {
            ascii += static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
            asciiRun.push_back(c);
        } else {
            closeAscii();
        }
    }
    closeExact();
    closeAscii();

    Prefilter p;
    // On equal length the exact run wins, as it needs one plain byte search and no foreign
    // characters: "2024" is sought this way even when case is ignored.
    if (!bestExact.empty() && bestExact.size() >= bestAscii.size()) {
        p.kind = Prefilter::Kind::Exact;
        p.needle = std::move(bestExact);
    } else if (!bestAscii.empty()) {
        p.kind = Prefilter::Kind::AsciiFold;
        p.needle = std::move(bestAscii);
        const CaseReach& d = caseReach();
        std::vector<UChar32> foreign;
        for (UChar32 c : bestAsciiRun) {
            // The table is keyed by the exact character, and a source may be entered under one
            // case only, so both are looked up. The Kelvin sign U+212A, for one, lowers to "k".
            // Sources below 0x80 are dropped because the folded ASCII search already covers them.
            for (UChar32 variant : {u_tolower(c), u_toupper(c)}) {
                auto it = d.reach.find(variant);
                if (it == d.reach.end())
                    continue;
                for (UChar32 x : it->second)
                    if (x >= 0x80)
                        foreign.push_back(x);
            }
        }
        // The same source can come from several mappings or from a letter repeated in the run.
        std::sort(foreign.begin(), foreign.end());
        foreign.erase(std::unique(foreign.begin(), foreign.end()), foreign.end());
        for (UChar32 x : foreign) {
            std::string s;
            appendUTF8(s, x);
            p.foreign.push_back(std::move(s));
        }
    }
    return p;
}

// Turns a query into a pattern that matches just its own text: "a.b" becomes "a\.b", and a tab
// becomes "\x{09}". Letters and digits must stay bare, since a backslash would give many of them a
// meaning, as in "\d" or "\b". Characters from 0x80 up have no special meaning and pass as they
// are.
std::u16string escapeLiteral(std::u16string_view query) {
    std::u16string out;
    out.reserve(query.size() * 2);
    for (char16_t c : query) {
        if (c < 0x20 || c == 0x7F) {
            static const char16_t hex[] = u"0123456789abcdef";
            out += u"\\x{";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
            out += u'}';
        } else if (c < 0x80 && !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                                 (c >= u'A' && c <= u'Z'))) {
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<Query> compile(std::string_view query, bool caseSensitive, bool wholeWord, bool regex,
                             bool usePrefilter) {
    std::u16string q = fromUTF8(query);
    std::u16string pattern = regex ? q : escapeLiteral(q);
    // The group keeps an alternation together: without it, "a|b" would become "\ba|b\b", with each
    // word boundary tied to one branch only.
    if (wholeWord)
        pattern = u"\\b(?:" + pattern + u")\\b";
    UParseError pe;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString upattern(pattern.data(), static_cast<int32_t>(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        upattern, caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, pe, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    Query out;
    out.pattern = std::move(compiled);
    // The text of a regular expression need not occur in what it matches, so only literal queries
    // get a prefilter. Word boundaries merely narrow the matches and leave it valid.
    if (usePrefilter && !regex)
        out.prefilter = literalPrefilter(q, caseSensitive);
    return out;
}

// Gives the group record of one file, or nothing when the file is not searched, cannot be read, is
// empty or does not match. `count` takes in every non-empty match found, while at most perFileCap
// of them are stored as hits.
std::optional<nlohmann::json> searchFile(const std::string& path, const Query& q, const Job& job,
                                         std::size_t perFileCap, std::int64_t& count) {
    count = 0;
    if (DocIO::needsDownload(path))
        return std::nullopt;
    // Kept per thread so that its memory serves the next file again. The record returned holds
    // copies, so nothing points into it after the call.
    thread_local std::string bytes;
    if (!readRegularFile(path, bytes) || bytes.empty())
        return std::nullopt;
    if (!q.prefilter.mayMatch(bytes))
        return std::nullopt;

    thread_local std::u16string text;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    // Sized by bytes, which is never fewer than the UTF-16 units needed. The buffer is not cut
    // down afterwards, so what lies past `len` is left over and must not be read.
    text.resize(bytes.size());
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &len, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    const char16_t* t = text.data();
    const std::size_t n = static_cast<std::size_t>(len);

    std::unique_ptr<icu::RegexMatcher> m(q.pattern->matcher(status));
    if (U_FAILURE(status) || !m)
        return std::nullopt;
    // This only borrows the units, without copying them. `text` and `input` must both stay
    // unchanged while the matcher is in use.
    icu::UnicodeString input(false, t, len);
    m->reset(input);
    // The clock starts after reading and conversion, so the time allowed is for matching alone.
    Budget budget{std::chrono::steady_clock::now() + kFileMatchBudget, &job};
    m->setMatchCallback(keepMatching, &budget, status);

    nlohmann::json hits = nlohmann::json::array();
    std::int64_t line = 1;
    std::size_t lastOffset = 0;
    LineFinder lines{t, n};
    while (m->find(status)) {
        const std::size_t start = static_cast<std::size_t>(m->start(status));
        const std::size_t end = static_cast<std::size_t>(m->end(status));
        if (U_FAILURE(status))
            break;
        // Patterns such as "a*", and an empty query, match the empty string. Those are not hits,
        // and find() moves past them by itself.
        if (end == start)
            continue;
        ++count;
        // Further matches are counted but get no context, which keeps a file with thousands of
        // them cheap.
        if (hits.size() >= perFileCap)
            continue;
        lines.locate(start);
        if (lastOffset < start) {
            line += std::count(t + lastOffset, t + start, u'\n');
            lastOffset = start;
        }
        const std::size_t ls = lines.lineStart;
        const std::size_t le = lines.lineEnd > n ? n : lines.lineEnd;
        // Up to 22 units of the line go before the match. With the line at 100, a match at 150
        // gives 128 and a leading ellipsis, and one at 110 gives 100 without it. Comparing with ls
        // + 22 also keeps the unsigned subtraction from wrapping.
        std::size_t s = start >= ls + 22 ? start - 22 : ls;
        // The cut may have fallen between the halves of a surrogate pair; the half left over is
        // skipped.
        if (start > ls + 22 && s < n && U16_IS_TRAIL(t[s]))
            ++s;
        std::string before = (ls < s ? "\u2026" : "") + contextPiece(t, s, start);
        std::u16string matched(t + start, t + end);
        std::replace(matched.begin(), matched.end(), u'\n', u' ');
        // At most 70 units follow, and never beyond the match's first line. A match that runs past
        // that line puts e before end, and the context after it is then empty.
        std::size_t e = std::min(end + 70, le);
        // Never cut a surrogate pair in half at the end of the context.
        if (e > end && e < n && U16_IS_LEAD(t[e - 1]) && U16_IS_TRAIL(t[e]))
            --e;
        std::string after = e > end ? contextPiece(t, end, e) : std::string();
        hits.push_back({{"f", start},
                        {"t", end},
                        {"l", line},
                        {"b", std::move(before)},
                        {"m", toUTF8(matched.data(), matched.size())},
                        {"a", std::move(after)}});
        if (job.isCancelled())
            break;
    }
    // A pattern that ran out of time (or hit an engine limit) on this file
    // counts as not matching it.
    if (U_FAILURE(status) || count == 0) {
        count = 0;
        return std::nullopt;
    }
    // Without a slash rfind gives npos, which wraps to 0 when one is added, so the name is the
    // whole path.
    std::string name = path.substr(path.rfind('/') + 1);
    return nlohmann::json{{"path", path}, {"name", name}, {"count", count}, {"hits", std::move(hits)}};
}

SearchResult run(const std::string& folder, std::string_view query, bool caseSensitive,
                 bool wholeWord, bool regex, const Job& job, bool usePrefilter, const LinkRule& links) {
    SearchResult result;
    std::optional<Query> q = compile(query, caseSensitive, wholeWord, regex, usePrefilter);
    if (!q) {
        result.error = "Invalid pattern";
        return result;
    }
    DirIDSet visited;
    if (std::optional<DirID> id = dirID(folder))
        visited.insert(*id);
    std::vector<std::string> files;
    markdownFiles(folder, visited, files, links);
    {
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(files.size());
        // Sorting by the NFC form puts composed and decomposed spellings of a name together, with
        // the path as stored deciding between equal ones. nfc(f) has finished before the pair is
        // built, so it still reads the full string.
        for (std::string& f : files)
            keyed.emplace_back(nfc(f), std::move(f));
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            files[i] = std::move(keyed[i].second);
    }

    // Files count in path order: a file is in the result when the files
    // before it hold fewer than kSearchMatchCap matches together, whichever
    // thread finished first. Once the files searched without a gap from the
    // first reach the cap, the later ones are not searched at all.
    std::mutex lock;
    // Sized beforehand so that each worker fills the slot of its own file and the vectors never
    // move.
    std::vector<std::optional<nlohmann::json>> groups(files.size());
    std::vector<std::int64_t> counts(files.size(), -1);  // -1: not searched yet
    std::size_t settled = 0;          // files 0 .. settled-1 are all searched
    std::int64_t settledTotal = 0;    // and hold this many matches
    platform::dispatch::concurrentPerform(files.size(), [&](std::size_t i) {
        if (job.isCancelled())
            return;
        {
            std::lock_guard guard(lock);
            // Only the check is made under the lock, not the search. A file begun just before the
            // cap was reached may thus be searched in vain; the loop at the end drops it.
            if (settledTotal >= kSearchMatchCap && i >= settled)
                return;
        }
        std::int64_t count = 0;
        std::optional<nlohmann::json> group = searchFile(files[i], *q, job, kHitsPerFile, count);
        std::lock_guard guard(lock);
        counts[i] = group ? count : 0;
        groups[i] = std::move(group);
        // Goes forward only over files without a gap. With counts 5, -1, 7 it stops after the
        // first at 5; once the second reports 3, it takes both the 3 and the 7 and stands at 15. A
        // file skipped on cancelling stays at -1 and holds it there.
        while (settled < files.size() && settledTotal < kSearchMatchCap && counts[settled] >= 0)
            settledTotal += counts[settled++];
    });

    std::int64_t total = 0;
    std::size_t i = 0;
    // Applies the cap once more in path order, now that no worker is running. With counts 19999,
    // 50 and 4, the second file is still taken, for a total of 20049, and the third is left out.
    for (; i < groups.size() && total < kSearchMatchCap; ++i) {
        if (!groups[i])
            continue;
        total += counts[i];
        result.groups.push_back(std::move(*groups[i]));
    }
    // The loop ends early only at the cap, so an index short of the end means that files were left
    // over.
    result.cut = i < groups.size();
    result.files = static_cast<std::int64_t>(result.groups.size());
    result.matches = total;
    return result;
}

}  // namespace FS::searchengine
