/*
 * Keeps the program's current clipboard object in one slot and implements the in-memory clipboard.
 * MemoryPasteboard works on a plain item list; its typed reads either answer inline or queue up
 * while held, and both ways end in answer(), which looks the types up at that moment.
 */
#include "platform/pasteboard.h"

#include "platform/gobject_ptr.h"

#include <glib.h>

namespace platform {

namespace {

std::unique_ptr<Pasteboard>& slot() {
    static std::unique_ptr<Pasteboard> board;
    return board;
}

}  // namespace

Pasteboard& pasteboard() {
    std::unique_ptr<Pasteboard>& board = slot();
    // The slot is empty at first and again after setPasteboard(nullptr), so the system clipboard
    // is made on the next use.
    if (!board)
        board = makeSystemPasteboard();
    return *board;
}

void setPasteboard(std::unique_ptr<Pasteboard> board) {
    // Destroys the previous board, so a reference taken from pasteboard() earlier must not be used
    // afterwards.
    slot() = std::move(board);
}

void MemoryPasteboard::declare(std::vector<PasteItem> items) {
    items_ = std::move(items);
}

void MemoryPasteboard::add(std::vector<PasteItem> items) {
    for (PasteItem& item : items) {
        bool replaced = false;
        for (PasteItem& have : items_) {
            if (have.type == item.type) {
                // Copied, not moved, because declare() accepts repeated types and a later entry
                // may match too.
                have.data = item.data;
                replaced = true;
            }
        }
        if (!replaced)
            items_.push_back(std::move(item));
    }
}

std::optional<std::string> MemoryPasteboard::get(const std::string& type) const {
    for (const PasteItem& item : items_)
        if (item.type == type)
            return item.data;
    return std::nullopt;
}

void MemoryPasteboard::answer(const std::vector<std::string>& types, const ReadDone& done) const {
    std::vector<std::optional<std::string>> out;
    out.reserve(types.size());
    for (const std::string& t : types)
        out.push_back(get(t));
    done(std::move(out));
}

void MemoryPasteboard::read(std::vector<std::string> types, ReadDone done) {
    if (hold_) {
        pending_.emplace_back(std::move(types), std::move(done));
        return;
    }
    answer(types, done);
}

void MemoryPasteboard::readPictures(std::vector<std::string> keep, std::function<void(ClipPictures)> done) {
    ClipPictures out;
    if (auto list = get("text/uri-list")) {
        GStrvPtr uris(g_uri_list_extract_uris(list->c_str()));
        for (char** u = uris.get(); u && *u; ++u)
            if (GCharPtr path{g_filename_from_uri(*u, nullptr, nullptr)})
                out.files.emplace_back(path.get());
    }
    for (const std::string& type : keep)
        if (auto data = get(type); data && out.files.empty() && !out.picture)
            out.picture = PasteItem{type, std::move(*data)};
    done(std::move(out));
}

void MemoryPasteboard::release() {
    hold_ = false;
    // Emptied before answering: a callback that reads again must not touch the list being walked,
    // and with hold_ off it is answered at once.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [types, done] : pending)
        answer(types, done);
}

}  // namespace platform
