/*
 * Walks a folder on disk, either to list its Markdown documents or to find the one file that a
 * document refers to by name. Both walks recurse folder by folder, pass over hidden entries and
 * node_modules, and share a visited set of device and inode numbers across the recursion. The
 * listing feeds the matching in the search engine, to which search() hands its arguments with the
 * prefilter switched on. The finder keeps a single best candidate while it walks and bounds its
 * work by one entry count.
 */
#include "store/search.h"

#include "store/dirwalk.h"
#include "store/search_engine.h"
#include "store/unicode.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FS {

namespace {


// Makes folder spellings comparable as strings: "a//b" becomes "a/b", while a single slash at the
// end stays.
std::string collapseSlashes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

// Ranks a candidate's folder, lower being better: 0 beside the document, 1 in its attachments
// folder, 2 elsewhere. Only folder is cleaned here, so base must come with its slashes already
// collapsed.
int preference(const std::string& folder, const std::string& base) {
    std::string f = collapseSlashes(folder);
    if (f == base)
        return 0;
    if (f == base + "/attachments")
        return 1;
    return 2;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The Markdown files below the folder open at fd (taken over).
void markdownFilesIn(int fd, const std::string& folder, DirIDSet& visited, std::vector<std::string>& files,
                     const LinkRule& links) {
    forEachEntry(fd, [&](const DirEntry& e) {
        if (e.name[0] == '.')
            return;
        const std::string name(e.name);
        std::string path = folder + "/" + name;
        if (e.isDir) {
            if (e.name == "node_modules")
                return;
            EntryTimes ignored;
            std::optional<DirID> id = statDir(fd, name, ignored);
            // Marked before it is entered, so a folder reached a second time is not listed again.
            // One whose identity cannot be read is left out.
            if (!id || !visited.insert(*id).second)
                return;
            if (int sub = openDirAt(fd, name); sub >= 0)
                markdownFilesIn(sub, path, visited, files, links);
            return;
        }
        if (isMarkdownName(e.name) && mayFollow(links, e, path))
            files.push_back(std::move(path));
    });
}

}  // namespace

void Job::setCancelled(bool flag) {
    std::lock_guard guard(lock_);
    cancelled_ = flag;
}

bool Job::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

SearchResult search(const std::string& folder, std::string_view query, bool caseSensitive,
                    bool wholeWord, bool regex, const Job& job, const LinkRule& links) {
    return searchengine::run(folder, query, caseSensitive, wholeWord, regex, job, true, links);
}

void markdownFiles(const std::string& folder, DirIDSet& visited, std::vector<std::string>& files,
                   const LinkRule& links) {
    int fd = openWalkRoot(folder);
    if (fd >= 0)
        markdownFilesIn(fd, folder, visited, files, links);
}

std::vector<std::string> markdownDocuments(const std::string& folder) {
    DirIDSet visited;
    if (std::optional<DirID> id = dirID(folder))
        visited.insert(*id);
    std::vector<std::string> files;
    markdownFiles(folder, visited, files);
    return files;
}

void findFiles(const std::string& folder, int& count, DirIDSet& visited, const std::string& suffix,
               const std::string& base, std::optional<std::string>& best, const LinkRule& links) {
    if (count > kFinderEntryCap)
        return;
    // Symbolic links to folders are followed here; the visited set keeps a
    // link back to an ancestor from being walked again.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    bool stop = false;
    forEachEntry(fd, [&](const DirEntry& e) {
        if (stop || e.name[0] == '.' || e.name == "node_modules")
            return;
        // The count runs through the whole recursion. The callback returns nothing and so cannot
        // end the walk; the flag makes it pass over the entries that are left.
        if (++count > kFinderEntryCap) {
            stop = true;
            return;
        }
        std::string path = folder + "/" + std::string(e.name);
        if (!mayFollow(links, e, path))
            return;
        struct stat st;
        // Flags of 0 make fstatat follow links, so a link to a folder is walked as a folder here.
        if (::fstatat(fd, std::string(e.name).c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            DirID id{st.st_dev, st.st_ino};
            if (visited.insert(id).second) {
                findFiles(path, count, visited, suffix, base, best, links);
                if (count > kFinderEntryCap)
                    stop = true;
            }
            return;
        }
        // The suffix begins with "/", so "/a.png" fits "x/a.png" but not "x/ba.png", and a name
        // with a folder in it, such as "img/a.png", works too.
        std::string lower = lowerRoot(path);
        if (lower.size() < suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
            return;
        int pref = preference(folder, base);
        if (!best) {
            best = std::move(path);
            return;
        }
        int bestPref = preference(folderOf(*best), base);
        // At equal rank the path with fewer characters wins; if those are equal too, the one found
        // first stays.
        if (pref < bestPref || (pref == bestPref && graphemeCount(path) < graphemeCount(*best)))
            best = std::move(path);
    });
}

std::optional<std::string> findFile(const std::string& folder, std::string_view name,
                                    std::string_view docFolder, const LinkRule& links) {
    std::string suffix("/");
    suffix += lowerRoot(name);
    if (suffix.size() < 2)
        return std::nullopt;
    std::string base = collapseSlashes(std::string(docFolder));
    int count = 0;
    DirIDSet visited;
    if (std::optional<DirID> id = dirID(folder))
        visited.insert(*id);
    std::optional<std::string> best;
    findFiles(folder, count, visited, suffix, base, best, links);
    return best;
}

}  // namespace FS
