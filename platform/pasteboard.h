// The system clipboard as a small typed store: items of MIME types, written
// whole or added to, and read back asynchronously.
//
// The real one is the default display's GdkClipboard. Reading what another
// application copied takes a round trip through the display server, so reads
// answer through a callback on the main thread (the system clipboard always
// later, never inline). Tests use MemoryPasteboard, which answers at once or,
// when told to, holds its answers until released.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Plain text (UTF-8) and HTML, as the clipboard names them.
inline constexpr const char* kPlainTextType = "text/plain;charset=utf-8";
inline constexpr const char* kHTMLType = "text/html";

struct PasteItem {
    std::string type;  // MIME type
    std::string data;
};

// Pictures on the clipboard: the local files of a file list, in order and of
// any kind (what is not a file on this computer is left out), or else one
// picture's bytes and type. Both are empty when it holds neither.
struct ClipPictures {
    std::vector<std::string> files;
    std::optional<PasteItem> picture;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Clears the clipboard and offers exactly these items, the first one
    // preferred.
    virtual void declare(std::vector<PasteItem> items) = 0;

    // Offers these items beside what the clipboard holds now; an item of a
    // type already there replaces it.
    virtual void add(std::vector<PasteItem> items) = 0;

    // Reads the given types; done gets, for each, its bytes or nothing when
    // the clipboard does not offer it (or the read failed).
    using ReadDone = std::function<void(std::vector<std::optional<std::string>>)>;
    virtual void read(std::vector<std::string> types, ReadDone done) = 0;

    // Reads the pictures the clipboard holds: the files of a file list, or
    // else one picture. `keep` names the picture types taken as they come,
    // most wanted first; a picture offered only in other types arrives as
    // PNG. Answers like read().
    virtual void readPictures(std::vector<std::string> keep, std::function<void(ClipPictures)> done) = 0;
};

// The program's clipboard: the system one unless a test installed another.
// Main thread only.
Pasteboard& pasteboard();
// nullptr restores the system clipboard.
void setPasteboard(std::unique_ptr<Pasteboard> board);

// The system clipboard on GTK's default display.
std::unique_ptr<Pasteboard> makeSystemPasteboard();

// An in-memory clipboard for tests.
class MemoryPasteboard final : public Pasteboard {
public:
    void declare(std::vector<PasteItem> items) override;
    void add(std::vector<PasteItem> items) override;
    void read(std::vector<std::string> types, ReadDone done) override;
    // Files come from a "text/uri-list" item, a picture from the first kept
    // type it holds; it converts nothing.
    void readPictures(std::vector<std::string> keep, std::function<void(ClipPictures)> done) override;

    // What it holds now, in offer order.
    const std::vector<PasteItem>& items() const { return items_; }
    std::optional<std::string> get(const std::string& type) const;
    // Another application replaces the contents.
    void foreignWrite(std::vector<PasteItem> items) { items_ = std::move(items); }

    // While held, reads wait (seeing the contents of the moment they are
    // released) until release() answers them in order.
    void holdReads(bool hold) { hold_ = hold; }
    void release();
    std::size_t pendingReads() const { return pending_.size(); }

private:
    void answer(const std::vector<std::string>& types, const ReadDone& done) const;

    std::vector<PasteItem> items_;
    bool hold_ = false;
    std::vector<std::pair<std::vector<std::string>, ReadDone>> pending_;
};

}  // namespace platform
