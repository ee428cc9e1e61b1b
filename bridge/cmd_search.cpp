// The page commands that search the window's folder: the sidebar's quick
// search, the grouped search of the search panel, the file finder and the
// own-words test. All of them read many files, so they run on the pool and
// answer from the main queue.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "bridge/worker.h"
#include "store/paths.h"
#include "store/preview.h"
#include "store/search.h"
#include "window/doc_win.h"
#include "window/link_rule.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kQuickSearchEntries = 20;

// One line of the quick search: the file and the text around its first hit.
nlohmann::json quickEntry(const nlohmann::json& group) {
    auto text = [](const nlohmann::json& o, const char* key) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string snip;
    if (auto hits = group.find("hits"); hits != group.end() && hits->is_array() && !hits->empty()) {
        const nlohmann::json& first = hits->front();
        snip = text(first, "b") + text(first, "m") + text(first, "a");
    }
    return {{"name", text(group, "name")}, {"path", text(group, "path")}, {"snip", snip}};
}

}  // namespace

void cmdSearch(DocWin& win, const PageRequest& r) {
    std::string query = r.stringKey("q").value_or("");
    worker::answerLater(win, r, worker::onPool(), [folder = win.folder, query, links = linkRuleOf(win)] {
        // Literal and case-insensitive; nobody cancels it.
        FS::Job job;
        FS::SearchResult found = FS::search(folder, query, false, false, false, job, links);
        nlohmann::json entries = nlohmann::json::array();
        if (found.error)
            return entries;
        for (const nlohmann::json& group : found.groups) {
            if (entries.size() == kQuickSearchEntries)
                break;
            entries.push_back(quickEntry(group));
        }
        return entries;
    });
}

void cmdGsearch(DocWin& win, const PageRequest& r) {
    // Only the newest query of a window runs to its end: the older one stops
    // at its next check and never answers.
    if (win.searchJob)
        win.searchJob->setCancelled(true);
    auto job = std::make_shared<FS::Job>();
    win.searchJob = job;

    std::string query = r.stringKey("q").value_or("");
    std::int64_t tok = r.intKey("tok").value_or(0);
    bool cs = r.boolKey("cs").value_or(false);
    bool word = r.boolKey("word").value_or(false);
    bool rx = r.boolKey("rx").value_or(false);
    worker::offMain(
        win, worker::onPool(),
        [folder = win.folder, query, cs, word, rx, job, tok,
         links = linkRuleOf(win)]() -> std::optional<nlohmann::json> {
            auto start = std::chrono::steady_clock::now();
            FS::SearchResult found = FS::search(folder, query, cs, word, rx, *job, links);
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (job->isCancelled())
                return std::nullopt;
            return nlohmann::json{
                {"tok", tok},
                {"groups", std::move(found.groups)},
                {"matches", found.matches},
                {"files", found.files},
                {"cut", found.cut},
                {"ms", elapsed.count()},
                {"error", found.error ? nlohmann::json(*found.error) : nlohmann::json(nullptr)},
            };
        },
        [job, id = r.id, noReply = r.noReply](DocWin& w, std::optional<nlohmann::json> reply) {
            // A newer query may have come in while this answer waited for the
            // main queue; it supersedes this one just the same.
            if (reply && !job->isCancelled())
                w.resolve(*reply, id, noReply);
        });
}

void cmdFindFile(DocWin& win, const PageRequest& r) {
    std::string name = r.stringKey("name").value_or("");
    // The document's own folder is searched first.
    std::string docFolder = r.path.empty() ? std::string() : FS::parentPath(r.path);
    worker::answerLater(win, r, worker::onPool(), [folder = win.folder, name, docFolder, links = linkRuleOf(win)] {
        std::optional<std::string> found = FS::findFile(folder, name, docFolder, links);
        return found ? nlohmann::json(*found) : nlohmann::json(nullptr);
    });
}

void cmdOwnWords(DocWin& win, const PageRequest& r) {
    std::string text = r.stringKey("text").value_or("");
    worker::answerLater(win, r, worker::onPool(), [folder = win.folder, text, links = linkRuleOf(win)] {
        return nlohmann::json(FS::textInFolder(text, folder, {}, links));
    });
}
