// The text a page last read or saved, kept so that its next save can send
// only what changed since: on a large document that is a few bytes instead
// of the whole text crossing into the program and being converted there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DocIO {

// One replacement, in the page's measure (UTF-16 code units): the range
// [from, to) of the old text gives way to the next `insert` units of the
// inserted text.
struct TextChange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t insert = 0;
};

// Where changes fall in a UTF-8 text, in bytes: each replaces [from, to) of
// the text with [insFrom, insTo) of the inserted text.
struct LocatedChanges {
    struct Range {
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t insFrom = 0;
        std::size_t insTo = 0;
    };
    std::vector<Range> list;
    std::size_t newSize = 0;
};

// Locates `changes`, which are in order and do not overlap, in `text`
// (UTF-8); `inserted` (UTF-8) holds their inserts one after the other.
// Nothing when they do not fit: `text` is not `oldLength` units long, a
// range is out of order or past the end, a bound falls inside a character,
// the inserts do not add up to `inserted`, or the result is not `newLength`
// units long. The whole text is then needed instead.
std::optional<LocatedChanges> locateTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                                std::string_view inserted, std::uint64_t oldLength,
                                                std::uint64_t newLength);

// `text` with located changes applied, as a new string with room to grow
// (see SavedText::keep).
std::string applyLocatedChanges(std::string_view text, const LocatedChanges& located, std::string_view inserted);

// Both at once: nothing when the changes do not fit (locateTextChanges).
std::optional<std::string> applyTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                            std::string_view inserted, std::uint64_t oldLength,
                                            std::uint64_t newLength);

// What undoes changes applied to a text where it lies.
struct TextUndo {
    struct Step {
        std::size_t at = 0;
        std::string removed;
        std::size_t insertedSize = 0;
    };
    std::vector<Step> steps;  // in the text's order
};

// Applies located changes to `text` itself, so that a large text is not
// held twice: only when they are few (each moves the text after it) and
// the text's room holds it at every step, so it is never reallocated.
// Answers what undoes them, or nothing, `text` untouched, when they cannot
// be applied so.
std::optional<TextUndo> applyLocatedChangesInPlace(std::string& text, const LocatedChanges& located,
                                                   std::string_view inserted);
void undoTextChanges(std::string& text, const TextUndo& undo);

// The text of one window's document as it last came from or went to the
// disk, under a revision number that names that text and no other, in this
// run of the program, and the path of the document it is the text of. Used
// from the save queue and the reading workers.
class SavedText {
public:
    // Keeps `text`, the text of the document at `path`, as the newest
    // revision; answers its number. The text is given room to grow by a
    // little, which costs no memory until it is used, so that the changes
    // of the next saves can be made in it.
    std::uint64_t keep(std::string path, std::string text);
    // The text of revision `rev`, or nothing when another one is kept.
    std::shared_ptr<const std::string> find(std::uint64_t rev) const;
    // The same, only as the text of the document at `path`: changes a page
    // sends for one document never apply to another's text.
    std::shared_ptr<const std::string> find(std::uint64_t rev, const std::string& path) const;
    // Hands the text of revision `rev` of `path` over to be changed, when
    // nobody else is reading it; until it is given back (`giveBack`) or
    // another is kept, the revision finds nothing.
    std::optional<std::string> take(std::uint64_t rev, const std::string& path);
    // Keeps a taken text under its revision again, unless another one was
    // kept meanwhile.
    void giveBack(std::uint64_t rev, const std::string& path, std::string text);
    void forget();

private:
    mutable std::mutex lock_;
    std::uint64_t rev_ = 0;
    std::string path_;
    std::shared_ptr<std::string> text_;
};

}  // namespace DocIO
