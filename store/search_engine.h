// The per-file engine of the folder search: the compiled query, the cheap
// byte prefilter that spares the regular-expression engine files that cannot
// match, and the scan of one file into a group record.
#pragma once

#include "store/search.h"

#include <unicode/regex.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace FS::searchengine {

// A necessary condition for a literal query to match a file, tested on the
// file's raw bytes. It never rules out a file the matcher would match.
struct Prefilter {
    enum class Kind { None, Exact, AsciiFold };
    Kind kind = Kind::None;
    // Exact: UTF-8 bytes that every match contains verbatim.
    // AsciiFold: lowercase ASCII that every match contains up to ASCII case,
    // unless the file holds one of `foreign` (non-ASCII characters whose case
    // folding or mapping reaches one of the needle's letters).
    std::string needle;
    std::vector<std::string> foreign;

    bool mayMatch(std::string_view bytes) const;
};

// The prefilter of a literal query, from its longest run of characters that
// case-insensitive matching leaves alone (or of ASCII characters).
Prefilter literalPrefilter(std::u16string_view query, bool caseSensitive);

// How long the matcher may work on one file before the file counts as not
// matching: a pathological pattern must not hold a core.
inline constexpr std::chrono::milliseconds kFileMatchBudget{1500};

struct Query {
    std::unique_ptr<icu::RegexPattern> pattern;
    Prefilter prefilter;
};

// Escapes a query so that it matches itself literally.
std::u16string escapeLiteral(std::u16string_view query);

// The compiled query, or nothing when the pattern does not compile.
std::optional<Query> compile(std::string_view query, bool caseSensitive, bool wholeWord, bool regex,
                             bool usePrefilter = true);

// Searches one file. Answers its group record, or nothing when it has no
// non-empty match, cannot be read, is a placeholder, or ran out of budget.
std::optional<nlohmann::json> searchFile(const std::string& path, const Query& q, const Job& job,
                                         std::size_t perFileCap, std::int64_t& count);

// The search with the prefilter switched on or off (tests compare the two).
SearchResult run(const std::string& folder, std::string_view query, bool caseSensitive,
                 bool wholeWord, bool regex, const Job& job, bool usePrefilter,
                 const LinkRule& links = {});

}  // namespace FS::searchengine
