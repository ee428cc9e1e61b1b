// Saving the page's document. One save runs on the serial save queue: it
// keeps a version that another program wrote into the history before
// overwriting it, keeps what the disk held before a run of saves begins
// (save_history.h), writes, and removes a rescue copy whose text the
// document now holds. The main thread then points the window's watch at the
// new file state, corrects the listing signature of every window showing the
// folder (so the window's own save is not reported as an outside change) and
// answers the page.
#pragma once

#include "store/docio.h"
#include "store/saved_text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppDelegate;
class DocWin;

struct SaveJob {
    std::string path;  // as the page sent it
    std::string text;  // "\n" line breaks
    std::optional<std::string> eol;
    bool bom = false;
    std::optional<nlohmann::json> base;  // the stamp the page last saw on disk
    bool create = false;                 // the page means to create the file
    // A save of what changed since a text the window keeps: `text` then
    // holds only the inserts. Lengths count UTF-16 units, as the page does.
    struct Changes {
        std::uint64_t rev = 0;  // the kept text they change
        std::vector<DocIO::TextChange> list;
        std::uint64_t oldLength = 0;
        std::uint64_t newLength = 0;
    };
    std::optional<Changes> changes;
    // The window's kept text: the one changes apply to, and the one a
    // successful save replaces. Nothing: no text is kept.
    std::shared_ptr<DocIO::SavedText> saved;
    // The watched document's mark, and whether the window may write where it
    // leads: a document moved away (its folder renamed, say) while the save
    // waited is followed there instead of being taken for removed.
    std::optional<std::string> mark;
    std::function<bool(const std::string& movedTo)> mayFollow;
    // The rescue copy an earlier failed save of this window's page made of
    // the document: the page's text now carries it on, so a save that
    // succeeds leaves it stale.
    std::optional<std::string> rescued;
};

// What a finished save hands to the main thread.
struct SaveResult {
    bool ok = false;       // written
    bool touched = false;  // not written, but the failed write changed the file's stamp
    std::string path;      // where the text went
    std::optional<std::string> movedFrom;  // the job's path, when the document had moved
    double stampM = 0;
    std::optional<std::string> mark;
    double mtimeBefore = 0;  // 0: there was no file
    double mtimeAfter = 0;
    // {"mtime","stamp","changed","rev"} · {"error","perm","copy"} (and "stamp"
    // when touched) · {"gone":true,"copy"} · {"resend":true}
    nlohmann::json reply;
};

// The save itself. Runs on the save queue (waits there for its history work).
// Takes the job's text over: a large document is not held twice. Changes that
// do not apply to the kept text (another one is kept now, or they do not fit
// it) write nothing and answer {"resend": true}: the page then sends the
// whole text. A written text is kept, and the answer names it ("rev").
SaveResult runSave(SaveJob job);

// The main-thread end for a window that is still open: a move the save
// followed (told to the application like any move found outside), the watch
// and the listing signatures, after a write and after a failed one that
// changed the file all the same. The caller answers the page.
void applySaveToWindows(DocWin& win, const SaveResult& result);

// Swaps the saved file's term in the listing signature of every window whose
// folder holds the path, from its mtime before the save to its mtime after.
void correctListSignatures(AppDelegate& app, const std::string& path, double mtimeBefore,
                           double mtimeAfter);

// Replaces the file write of saves (nothing: the real one), so tests can make
// a save fail.
using SaveWriter = std::function<std::optional<DocIO::Error>(std::string_view bytes, const std::string& path)>;
void setSaveWriterForTesting(SaveWriter writer);
