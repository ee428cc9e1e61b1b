#include "store/saved_text.h"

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

}  // namespace

std::optional<std::string> applyTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                            std::string_view inserted, std::uint64_t oldLength,
                                            std::uint64_t newLength) {
    std::string out;
    out.reserve(text.size() + inserted.size());
    Utf16Cursor old(text);
    Utf16Cursor ins(inserted);
    std::uint64_t insUnits = 0;
    std::uint64_t last = 0;
    std::uint64_t length = oldLength;
    for (const TextChange& c : changes) {
        if (c.from < last || c.to < c.from || c.to > oldLength)
            return std::nullopt;
        const std::size_t keptFrom = old.byte();
        if (!old.advanceTo(c.from))
            return std::nullopt;
        out.append(text.substr(keptFrom, old.byte() - keptFrom));
        if (!old.advanceTo(c.to))
            return std::nullopt;
        const std::size_t insFrom = ins.byte();
        if (!ins.advanceTo(insUnits + c.insert))
            return std::nullopt;
        insUnits += c.insert;
        out.append(inserted.substr(insFrom, ins.byte() - insFrom));
        length = length - (c.to - c.from) + c.insert;
        last = c.to;
    }
    const std::size_t keptFrom = old.byte();
    if (!old.advanceTo(last) || old.unitsToEnd() != oldLength || ins.unitsToEnd() != insUnits ||
        length != newLength)
        return std::nullopt;
    out.append(text.substr(keptFrom));
    return out;
}

std::uint64_t SavedText::keep(std::string path, std::shared_ptr<const std::string> text) {
    std::lock_guard hold(lock_);
    rev_ = ++lastRevision;
    path_ = std::move(path);
    text_ = std::move(text);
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

void SavedText::forget() {
    std::lock_guard hold(lock_);
    rev_ = 0;
    path_.clear();
    text_.reset();
}

}  // namespace DocIO
