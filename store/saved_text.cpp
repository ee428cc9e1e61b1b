#include "store/saved_text.h"

#include <algorithm>
#include <atomic>

namespace DocIO {

namespace {

// Walks UTF-8 text counting UTF-16 code units (two for a four-byte
// sequence). Only ever stops between characters.
class Utf16Cursor {
public:
    explicit Utf16Cursor(std::string_view text) : text_(text) {}

    // Moves to `units`; false when that lies past the end or inside a
    // character (between the two halves of a surrogate pair).
    bool advanceTo(std::uint64_t units) {
        while (units_ < units) {
            if (byte_ >= text_.size())
                return false;
            const auto c = static_cast<unsigned char>(text_[byte_]);
            const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (byte_ + len > text_.size())
                return false;
            byte_ += len;
            units_ += len == 4 ? 2 : 1;
        }
        return units_ == units;
    }

    // The rest, counted to its end.
    std::uint64_t unitsToEnd() {
        while (byte_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[byte_]);
            byte_ += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            units_ += c >= 0xF0 ? 2 : 1;
        }
        return byte_ == text_.size() ? units_ : UINT64_MAX;
    }

    std::size_t byte() const { return byte_; }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::uint64_t units_ = 0;
};

std::atomic<std::uint64_t> lastRevision{0};

// Room beyond a kept text's size: its next saves' changes usually fit.
constexpr std::size_t kLeastRoom = 64 * 1024;
std::size_t roomFor(std::size_t size) {
    return size / 16 + kLeastRoom;
}

// More changes than this are applied by copying the text once rather than
// moving its tail once for each.
constexpr std::size_t kMaxChangesInPlace = 16;

}  // namespace

std::optional<LocatedChanges> locateTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                                std::string_view inserted, std::uint64_t oldLength,
                                                std::uint64_t newLength) {
    LocatedChanges out;
    out.list.reserve(changes.size());
    Utf16Cursor old(text);
    Utf16Cursor ins(inserted);
    std::uint64_t insUnits = 0;
    std::uint64_t last = 0;
    std::uint64_t length = oldLength;
    std::size_t size = text.size();
    for (const TextChange& c : changes) {
        if (c.from < last || c.to < c.from || c.to > oldLength)
            return std::nullopt;
        LocatedChanges::Range r;
        if (!old.advanceTo(c.from))
            return std::nullopt;
        r.from = old.byte();
        if (!old.advanceTo(c.to))
            return std::nullopt;
        r.to = old.byte();
        r.insFrom = ins.byte();
        if (!ins.advanceTo(insUnits + c.insert))
            return std::nullopt;
        r.insTo = ins.byte();
        insUnits += c.insert;
        length = length - (c.to - c.from) + c.insert;
        size = size - (r.to - r.from) + (r.insTo - r.insFrom);
        last = c.to;
        out.list.push_back(r);
    }
    if (!old.advanceTo(last) || old.unitsToEnd() != oldLength || ins.unitsToEnd() != insUnits ||
        length != newLength)
        return std::nullopt;
    out.newSize = size;
    return out;
}

std::string applyLocatedChanges(std::string_view text, const LocatedChanges& located, std::string_view inserted) {
    std::string out;
    out.reserve(located.newSize + roomFor(located.newSize));
    std::size_t kept = 0;
    for (const LocatedChanges::Range& r : located.list) {
        out.append(text.substr(kept, r.from - kept));
        out.append(inserted.substr(r.insFrom, r.insTo - r.insFrom));
        kept = r.to;
    }
    out.append(text.substr(kept));
    return out;
}

std::optional<std::string> applyTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                            std::string_view inserted, std::uint64_t oldLength,
                                            std::uint64_t newLength) {
    std::optional<LocatedChanges> located = locateTextChanges(text, changes, inserted, oldLength, newLength);
    if (!located)
        return std::nullopt;
    return applyLocatedChanges(text, *located, inserted);
}

std::optional<TextUndo> applyLocatedChangesInPlace(std::string& text, const LocatedChanges& located,
                                                   std::string_view inserted) {
    if (located.list.size() > kMaxChangesInPlace)
        return std::nullopt;
    // They are made from the last to the first (so each finds its place
    // where it was) and undone from the first: the text is at its largest
    // after the largest growth of a run of them to its end.
    std::size_t largest = text.size();
    std::size_t size = text.size();
    for (auto r = located.list.rbegin(); r != located.list.rend(); ++r) {
        size = size - (r->to - r->from) + (r->insTo - r->insFrom);
        largest = std::max(largest, size);
    }
    if (largest > text.capacity())
        return std::nullopt;
    TextUndo undo;
    undo.steps.resize(located.list.size());
    for (std::size_t i = located.list.size(); i-- > 0;) {
        const LocatedChanges::Range& r = located.list[i];
        undo.steps[i] = {r.from, text.substr(r.from, r.to - r.from), r.insTo - r.insFrom};
        text.replace(r.from, r.to - r.from, inserted.substr(r.insFrom, r.insTo - r.insFrom));
    }
    return undo;
}

void undoTextChanges(std::string& text, const TextUndo& undo) {
    for (const TextUndo::Step& step : undo.steps)
        text.replace(step.at, step.insertedSize, step.removed);
}

std::uint64_t SavedText::keep(std::string path, std::string text) {
    // A text edited where it lay keeps what room is left; one read or sent
    // whole has none.
    if (text.capacity() - text.size() < kLeastRoom)
        text.reserve(text.size() + roomFor(text.size()));
    auto kept = std::make_shared<std::string>(std::move(text));
    std::lock_guard hold(lock_);
    rev_ = ++lastRevision;
    path_ = std::move(path);
    text_ = std::move(kept);
    return rev_;
}

std::shared_ptr<const std::string> SavedText::find(std::uint64_t rev) const {
    std::lock_guard hold(lock_);
    return rev != 0 && rev == rev_ ? text_ : nullptr;
}

std::shared_ptr<const std::string> SavedText::find(std::uint64_t rev, const std::string& path) const {
    std::lock_guard hold(lock_);
    return rev != 0 && rev == rev_ && path == path_ ? text_ : nullptr;
}

std::optional<std::string> SavedText::take(std::uint64_t rev, const std::string& path) {
    std::lock_guard hold(lock_);
    // Under the lock nobody can find it, so one holder is this one alone.
    if (rev == 0 || rev != rev_ || path != path_ || !text_ || text_.use_count() != 1)
        return std::nullopt;
    std::string out = std::move(*text_);
    text_.reset();
    return out;
}

void SavedText::giveBack(std::uint64_t rev, const std::string& path, std::string text) {
    auto kept = std::make_shared<std::string>(std::move(text));
    std::lock_guard hold(lock_);
    if (rev != 0 && rev == rev_ && path == path_ && !text_)
        text_ = std::move(kept);
}

void SavedText::forget() {
    std::lock_guard hold(lock_);
    rev_ = 0;
    path_.clear();
    text_.reset();
}

}  // namespace DocIO
