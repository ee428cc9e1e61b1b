/*
 * Produces short excerpts of Markdown documents, searches a folder's documents for a passage, and
 * reports a document's cloud state. preview answers from a cache shared by all threads while the
 * modification time is unchanged; otherwise it reads the head of the file and passes it to
 * previewOfText, which cleans it line by line with tools kept per thread. textInFolder brings the
 * passage into a comparable form and lets OwnWords walk the tree until it finds a match or reaches
 * a limit. Both skip documents that would first have to be downloaded.
 */
#include "store/preview.h"

#include "platform/cloud.h"
#include "store/docio.h"
#include "store/dirwalk.h"
#include "store/metadir.h"
#include "store/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace FS {

namespace {

// Only the head of a file is read. It is ten times the 240 characters kept, which leaves room for
// markup that is stripped and for letters of several bytes.
constexpr std::size_t kPreviewBytes = 2400;
constexpr int32_t kPreviewChars = 240;

// ---------------------------------------------------------------------------
// The cache: path as given -> (modification time, excerpt).

struct PreviewCache {
    // Guards entries. It is held for lookups and stores but not while a file is read, so a slow
    // disk does not stall other threads.
    std::mutex lock;
    std::unordered_map<std::string, std::pair<double, std::string>> entries;
};

PreviewCache& previewCache() {
    // Created once, even when several threads call first, and not destroyed, so a worker still
    // running at exit can use it.
    static PreviewCache* cache = new PreviewCache;  // lives for the process
    return *cache;
}

// ---------------------------------------------------------------------------
// Character classes.

// Tab and the Unicode space separators (the no-break space among them).
bool isBlank(UChar32 c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isBlankOrNewline(UChar32 c) {
    // The range covers line feed, vertical tab, form feed and carriage return; the others are the
    // next-line control and the Unicode line and paragraph separators.
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Pred>
icu::UnicodeString trimmed(const icu::UnicodeString& s, Pred pred) {
    // Both ends count UTF-16 units but move by whole code points, so a surrogate pair is not
    // split. Text made up of matching characters alone ends with from equal to to and gives an
    // empty result.
    int32_t from = 0, to = s.length();
    while (from < to && pred(s.char32At(from)))
        from = s.moveIndex32(from, 1);
    while (to > from) {
        int32_t prev = s.moveIndex32(to, -1);
        if (!pred(s.char32At(prev)))
            break;
        to = prev;
    }
    return icu::UnicodeString(s, from, to - from);
}

icu::UnicodeString decodeLossy(std::string_view bytes) {
    icu::UnicodeString out;
    if (bytes.empty())
        return out;
    // The byte count is enough room: UTF-8 of one to three bytes becomes one UTF-16 unit, four
    // bytes become two, and a bad byte becomes at most one replacement character.
    int32_t cap = static_cast<int32_t>(bytes.size());
    UChar* buf = out.getBuffer(cap);
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buf, cap, &len, bytes.data(), cap, 0xFFFD, nullptr, &status);
    // The string cannot be used until its buffer is released with the real length; a failed
    // conversion leaves it empty.
    out.releaseBuffer(U_SUCCESS(status) ? len : 0);
    return out;
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ---------------------------------------------------------------------------
// Markdown clean-up of one line.

struct Strip {
    const char16_t* pattern;
    const char16_t* replacement;
    // A text that every match contains; the expression is skipped when the
    // line does not hold it (nullptr: always run).
    const char16_t* trigger;
};

// The order matters. Quote markers go first so that the patterns anchored at the line start can
// see what follows them, and images go before links, which would otherwise leave "!alt" behind. ">
// - [x] **Buy** [milk](u)" becomes "- [x] **Buy** [milk](u)", then "**Buy** [milk](u)", then
// "**Buy** milk", then "Buy milk".
const Strip kStrips[] = {
    {u"^(\\s*>\\s*)+", u"", u">"},                                         // quote markers
    {u"^\\[![A-Za-z]+\\][+-]?\\s*", u"", u"[!"},                            // callout marker
    {u"^(#{1,6}\\s+|[-*+]\\s+(\\[[ xX]\\]\\s+)?|\\d+[.)]\\s+)", u"", nullptr},  // heading, bullet, number
    {u"!\\[[^\\]]*\\]\\([^)]*\\)", u"", u"!["},                            // images
    {u"\\[([^\\]]*)\\]\\([^)]*\\)", u"$1", u"]("},                          // links keep their text
    {u"<[^>]+>|[*_`~=]", u"", nullptr},                                    // tags, emphasis
};
constexpr std::size_t kStripCount = sizeof kStrips / sizeof kStrips[0];

const std::vector<std::unique_ptr<icu::RegexPattern>>& stripPatterns() {
    static const std::vector<std::unique_ptr<icu::RegexPattern>>* patterns = [] {
        auto* v = new std::vector<std::unique_ptr<icu::RegexPattern>>;
        for (const Strip& s : kStrips) {
            UParseError pe;
            UErrorCode status = U_ZERO_ERROR;
            v->emplace_back(icu::RegexPattern::compile(icu::UnicodeString(s.pattern), 0, pe, status));
            // A pattern that fails to compile leaves an empty slot, so that positions still agree
            // with kStrips; clean passes over it.
            if (U_FAILURE(status))
                v->back().reset();
        }
        return v;
    }();
    return *patterns;
}

// One set of matchers and a grapheme iterator per thread: previews run on
// many worker threads at once and ICU matchers are not shareable.
struct LineTools {
    // A matcher refers to its pattern without owning it, which works because the patterns stay
    // alive for the whole process.
    std::unique_ptr<icu::RegexMatcher> matchers[kStripCount];
    std::unique_ptr<icu::BreakIterator> graphemes;

    LineTools() {
        const auto& patterns = stripPatterns();
        for (std::size_t i = 0; i < kStripCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            if (patterns[i])
                matchers[i].reset(patterns[i]->matcher(status));
            if (U_FAILURE(status))
                matchers[i].reset();
        }
        UErrorCode status = U_ZERO_ERROR;
        // The root locale keeps character boundaries the same whatever language the user has set.
        graphemes.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            graphemes.reset();
    }

    bool holdsEmphasis(const icu::UnicodeString& line) {
        // The last expression has no single text common to its matches, but each match starts with
        // one of these characters. Without them the expression need not run.
        for (char16_t c : {u'<', u'*', u'_', u'`', u'~', u'='})
            if (line.indexOf(c) >= 0)
                return true;
        return false;
    }

    icu::UnicodeString clean(icu::UnicodeString line) {
        for (std::size_t i = 0; i < kStripCount; ++i) {
            if (!matchers[i] || line.isEmpty())
                continue;
            const Strip& s = kStrips[i];
            if (s.trigger && line.indexOf(icu::UnicodeString(s.trigger)) < 0)
                continue;
            if (i == kStripCount - 1 && !holdsEmphasis(line))
                continue;
            UErrorCode status = U_ZERO_ERROR;
            matchers[i]->reset(line);
            // The matcher refers to line without copying it, so the result goes into a separate
            // string and line changes only afterwards. On failure the line stays as it was.
            icu::UnicodeString out = matchers[i]->replaceAll(icu::UnicodeString(s.replacement), status);
            if (U_SUCCESS(status))
                line = out;
        }
        return line;
    }

    int32_t count(const icu::UnicodeString& s) {
        if (!graphemes)
            return s.countChar32();
        graphemes->setText(s);
        int32_t n = 0;
        // Each step reaches the end of one user-perceived character, so a letter with its
        // combining mark counts once. Without the iterator, code points are counted instead.
        while (graphemes->next() != icu::BreakIterator::DONE)
            ++n;
        return n;
    }

    icu::UnicodeString prefix(const icu::UnicodeString& s, int32_t chars) {
        if (!graphemes)
            return icu::UnicodeString(s, 0, s.moveIndex32(0, chars));
        graphemes->setText(s);
        int32_t end = 0;
        for (int32_t i = 0; i < chars; ++i) {
            int32_t next = graphemes->next();
            // The text has fewer characters than asked for and is returned whole.
            if (next == icu::BreakIterator::DONE)
                return s;
            end = next;
        }
        return icu::UnicodeString(s, 0, end);
    }
};

LineTools& lineTools() {
    // Built on a thread's first preview and reused for its later ones, which spares creating the
    // matchers each time.
    thread_local LineTools tools;
    return tools;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = s.find(from);
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    // Searching resumes after the replaced text, so replacements are not examined again. The text
    // searched for must not be empty, or the position would not advance.
    for (; pos != std::string::npos; pos = s.find(from, done)) {
        out.append(s, done, pos - done);
        out.append(to);
        done = pos + from.size();
    }
    out.append(s, done, std::string::npos);
    s = std::move(out);
}

// ---------------------------------------------------------------------------
// The own-words walk.

struct OwnWords {
    // The three references point at the arguments of textInFolder, so the walk must not outlive
    // that call.
    const std::string& needle;
    const TextSearchLimits& limits;
    const LinkRule& links;
    std::chrono::steady_clock::time_point start;
    int files = 0;
    std::uint64_t bytes = 0;
    // Stop means a limit was passed before any match, which textInFolder reports as not found.
    enum class Outcome { Continue, Found, Stop } outcome = Outcome::Continue;

    void walk(int fd, const std::string& folder) {
        forEachEntry(fd, [&](const DirEntry& e) {
            // The callback has no way to end the enumeration, so once the outcome is settled the
            // remaining entries return here at once, at every depth.
            if (outcome != Outcome::Continue || e.name[0] == '.')
                return;
            std::string path = folder + "/" + std::string(e.name);
            if (e.isDir) {
                if (e.name != "node_modules") {
                    int sub = openDirAt(fd, std::string(e.name));
                    if (sub >= 0)
                        walk(sub, path);
                }
                return;
            }
            if (!isMarkdownName(e.name) || !mayFollow(links, e, path) || DocIO::needsDownload(path))
                return;
            // An unknown size counts as 0, which is below the length of the needle, so such a file
            // is skipped.
            std::uint64_t size = fileTimes(fd, e.name).size.value_or(0);
            // A file shorter than the needle cannot hold it, and turning CRLF into LF only
            // shortens the text further.
            if (size > limits.maxFileSize || size < needle.size())
                return;
            // The file is counted before it is read, so the one that passes a limit is not opened.
            // With maxFiles at 3, the fourth candidate stops the walk.
            ++files;
            bytes += size;
            if (files > limits.maxFiles || bytes > limits.maxBytes ||
                std::chrono::steady_clock::now() - start > limits.maxTime) {
                outcome = Outcome::Stop;
                return;
            }
            std::string text;
            if (!readRegularFile(path, text) || !isValidUTF8(text))
                return;
            // The needle had its line endings changed the same way, so a passage of several lines
            // matches in files of either style.
            if (text.find('\r') != std::string::npos)
                replaceAll(text, "\r\n", "\n");
            if (text.find(needle) != std::string::npos)
                outcome = Outcome::Found;
        });
    }
};

}  // namespace

std::string previewOfText(std::string_view bytes) {
    icu::UnicodeString text = decodeLossy(bytes);
    text.findAndReplace(u"\r\n", u"\n");
    if (text.startsWith(u"---\n")) {
        // The search starts at the newline ending the first line, so an empty block "---\n---" is
        // recognised too. In "---\nt: x\n---\nHi" the match is at 8, and the text from 12 on,
        // trimmed, is "Hi". Without a closing line nothing is removed.
        int32_t end = text.indexOf(u"\n---", 3);
        if (end >= 0)
            text = trimmed(icu::UnicodeString(text, end + 4), isBlankOrNewline);
    }

    LineTools& tools = lineTools();
    icu::UnicodeString joined;
    bool fence = false, firstLine = true, any = false;
    int32_t total = 0;
    const int32_t len = text.length();
    for (int32_t pos = 0; pos <= len;) {
        int32_t nl = text.indexOf(u'\n', pos);
        int32_t stop = nl < 0 ? len : nl;
        if (stop > pos) {
            icu::UnicodeString line = trimmed(icu::UnicodeString(text, pos, stop - pos), isBlank);
            if (line.startsWith(u"```")) {
                // Fence lines and what lies between them are left out; a fence that is not closed
                // hides the rest of the text.
                fence = !fence;
            } else if (!fence && !line.isEmpty() && line != u"---" && line != u"***") {
                // A leading "# " heading is left out of the excerpt. Blank lines, rules and code
                // blocks before it do not use up firstLine, but other text does, and a later
                // heading then stays without its marker.
                bool title = firstLine && line.startsWith(u"# ");
                firstLine = false;
                if (!title) {
                    line = tools.clean(line);
                    if (!line.isEmpty()) {
                        if (any)
                            joined += u' ';
                        joined += line;
                        any = true;
                        // The joining spaces are not counted, so the total can only be too low and
                        // the loop does not stop too early.
                        total += tools.count(line);
                        if (total > kPreviewChars)
                            break;
                    }
                }
            }
        }
        if (nl < 0)
            break;
        pos = nl + 1;
    }
    // The length in UTF-16 units is at least the number of characters, so a shorter text needs no
    // cut. 200 emoji of two units each have length 400, yet prefix finds 200 characters and
    // returns them all.
    if (joined.length() > kPreviewChars)
        joined = tools.prefix(joined, kPreviewChars);
    return toUTF8(joined);
}

std::string preview(const std::string& path) {
    // Taken before the file is read. If the file changes in between, the cache holds the older
    // time and the next call reads again.
    const double m = mtime(path);
    PreviewCache& cache = previewCache();
    {
        std::lock_guard guard(cache.lock);
        auto it = cache.entries.find(path);
        if (it != cache.entries.end() && it->second.first == m)
            return it->second.second;
    }
    // This empty answer is not cached, so the excerpt appears once the file is on the disk, even
    // if its time is unchanged.
    if (DocIO::needsDownload(path))
        return {};
    std::string head;
    readRegularFile(path, head, kPreviewBytes);
    std::string text = previewOfText(head);
    std::lock_guard guard(cache.lock);
    // Two threads may have built the same excerpt at once; the later store replaces the earlier
    // one.
    cache.entries[path] = {m, text};
    return text;
}

bool textInFolder(std::string_view text, const std::string& folder, const TextSearchLimits& limits,
                  const LinkRule& links) {
    std::string needle(text);
    replaceAll(needle, "\r\n", "\n");
    replaceAll(needle, "\u00a0", " ");
    if (!isValidUTF8(needle))
        return false;
    needle = toUTF8(trimmed(icu::UnicodeString::fromUTF8(needle), isBlankOrNewline));
    // An empty needle would be found in the first file read, so it is answered here.
    if (needle.empty() || folder.empty())
        return false;
    int fd = openWalkRoot(folder);
    if (fd < 0)
        return false;
    OwnWords walk{needle, limits, links, std::chrono::steady_clock::now()};
    walk.walk(fd, folder);
    return walk.outcome == OwnWords::Outcome::Found;
}

nlohmann::json cloudState(const std::string& path) {
    const nlohmann::json local = {{"state", "local"}};
    if (path.empty())
        return local;
    platform::cloud::Provider& cloud = platform::cloud::provider();
    if (!cloud.isUbiquitous(path))
        return local;
    std::optional<platform::cloud::Provider::UploadState> s = cloud.uploadState(path);
    if (!s)
        return local;
    // An error is reported before the upload flags are looked at, so a failed upload does not
    // appear as one still running.
    if (s->error)
        return {{"state", "error"}, {"error", *s->error}};
    // A document that was uploaded before but is being sent again counts as uploading, not as
    // synced.
    if (!s->uploaded || s->uploading)
        return {{"state", "uploading"}};
    return {{"state", "synced"}};
}

}  // namespace FS
