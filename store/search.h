// Folder search and the file finder.
//
// FS::search finds every match of a query in the Markdown files below a
// folder, in parallel, grouped by file in path order, each hit with a short
// context. Offsets and context lengths count UTF-16 code units of the file's
// text, as the page's editor does. The quick search of the sidebar is the same
// call with a literal, case-insensitive query and a job nobody cancels.
//
// FS::findFile looks for the one file below a folder whose path ends with a
// name, preferring the document's own folder and its "attachments" folder.
//
// Everything here blocks and touches no window: call it off the main thread.
#pragma once

#include "store/dirwalk.h"
#include "store/tree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FS {

// A cancellable background search. The flag goes from false to true once;
// the search looks at it before each file and after each stored hit.
class Job {
public:
    void setCancelled(bool flag);
    bool isCancelled() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

// A search stops taking files, in path order, once those it took hold this
// many matches (the last one's are all counted).
inline constexpr std::int64_t kSearchMatchCap = 20000;
inline constexpr std::size_t kHitsPerFile = 60;
inline constexpr int kFinderEntryCap = 20000;

struct SearchResult {
    // Group records {"path", "name", "count", "hits"} in path order; hits are
    // {"f", "t", "l", "b", "m", "a"}.
    nlohmann::json groups = nlohmann::json::array();
    std::int64_t matches = 0;
    std::int64_t files = 0;
    // The files after those of `groups`, in path order, were left out: their
    // matches would have taken the search past kSearchMatchCap.
    bool cut = false;
    std::optional<std::string> error;  // "Invalid pattern"
};

// Files behind symbolic links are searched only when `links` allows them.
SearchResult search(const std::string& folder, std::string_view query, bool caseSensitive,
                    bool wholeWord, bool regex, const Job& job, const LinkRule& links = {});

// Appends the Markdown files below folder, depth first in listing order.
// Hidden entries and "node_modules" are left out; symbolic links to folders
// are not entered (folder itself may be one); visited guards against
// reaching a folder twice; a link to a file is listed when `links` allows it.
void markdownFiles(const std::string& folder, DirIDSet& visited, std::vector<std::string>& files,
                   const LinkRule& links = {});

// markdownFiles of a folder with a visited set of its own, seeded with the
// folder itself so a link back to it is not followed.
std::vector<std::string> markdownDocuments(const std::string& folder);

// The walk of the file finder: keeps in best the best path below folder that
// ends with suffix ("/" + lowercased name). count bounds the entries looked
// at (kFinderEntryCap); base is the document's folder. Symbolic links, to
// files and to folders, are followed where `links` allows it.
void findFiles(const std::string& folder, int& count, DirIDSet& visited, const std::string& suffix,
               const std::string& base, std::optional<std::string>& best, const LinkRule& links = {});

// The file finder as the page asks for it: the file named name below folder,
// nearest to docFolder; nothing for an empty name or when none is found.
std::optional<std::string> findFile(const std::string& folder, std::string_view name,
                                    std::string_view docFolder, const LinkRule& links = {});

}  // namespace FS
