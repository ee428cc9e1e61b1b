// The text a page last read or saved, kept so that its next save can send
// only what changed since: on a large document that is a few bytes instead
// of the whole text crossing into the program and being converted there.
#pragma once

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

// `text` (UTF-8) with `changes` applied, which are in order and do not
// overlap; `inserted` (UTF-8) holds their inserts one after the other.
// Nothing when they do not fit: `text` is not `oldLength` units long, a
// range is out of order or past the end, a bound falls inside a character,
// the inserts do not add up to `inserted`, or the result is not `newLength`
// units long. The whole text is then needed instead.
std::optional<std::string> applyTextChanges(std::string_view text, const std::vector<TextChange>& changes,
                                            std::string_view inserted, std::uint64_t oldLength,
                                            std::uint64_t newLength);

// The text of one window's document as it last came from or went to the
// disk, under a revision number that names that text and no other, in this
// run of the program, and the path of the document it is the text of. Used
// from the save queue and the reading workers.
class SavedText {
public:
    // Keeps `text`, the text of the document at `path`, as the newest
    // revision; answers its number.
    std::uint64_t keep(std::string path, std::shared_ptr<const std::string> text);
    // The text of revision `rev`, or nothing when another one is kept.
    std::shared_ptr<const std::string> find(std::uint64_t rev) const;
    // The same, only as the text of the document at `path`: changes a page
    // sends for one document never apply to another's text.
    std::shared_ptr<const std::string> find(std::uint64_t rev, const std::string& path) const;
    void forget();

private:
    mutable std::mutex lock_;
    std::uint64_t rev_ = 0;
    std::string path_;
    std::shared_ptr<const std::string> text_;
};

}  // namespace DocIO
