#include "bridge/doc_save.h"

#include "bridge/save_history.h"
#include "platform/dispatch.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/tree.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

namespace {

std::mutex& writerLock() {
    static std::mutex m;
    return m;
}

SaveWriter& writerOverride() {
    static SaveWriter w;
    return w;
}

std::optional<DocIO::Error> writeDocument(std::string_view bytes, const std::string& path) {
    SaveWriter w;
    {
        std::lock_guard lock(writerLock());
        w = writerOverride();
    }
    return w ? w(bytes, path) : DocIO::write(bytes, path);
}

// Something is at the path, or the path is a symbolic link (even one that
// leads nowhere: writing through it recreates its target, which is the file
// the page has open).
bool existsOrIsLink(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return true;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

nlohmann::json copyValue(const std::optional<std::string>& copy) {
    return copy ? nlohmann::json(*copy) : nlohmann::json(nullptr);
}

void onHistoryQueue(const std::function<void()>& fn) {
    FS::historyQueue().sync(fn);
}

// What the main thread's watch of the file needs after the save wrote it.
void noteWatchData(SaveResult& out) {
    out.mtimeAfter = FS::mtime(out.path);
    out.stampM = DocIO::stampMTime(out.path);
    out.mark = DocIO::bookmarkBase64(out.path);
}

}  // namespace

void setSaveWriterForTesting(SaveWriter writer) {
    std::lock_guard lock(writerLock());
    writerOverride() = std::move(writer);
}

namespace {

SaveResult saveBytes(const SaveJob& job, const std::string& bytes);

// The document is no longer at the job's path but its mark finds it at a
// place the window may write: the save goes there, its history first.
std::optional<SaveResult> followMove(const SaveJob& job, const std::string& bytes) {
    if (!job.mayFollow || existsOrIsLink(job.path))
        return std::nullopt;
    std::optional<std::string> moved = DocIO::movedDocument(job.mark, job.path);
    if (!moved || !job.mayFollow(*moved))
        return std::nullopt;
    onHistoryQueue([&] { FS::moveHistory(job.path, *moved); });
    SaveJob there;
    there.path = *moved;
    there.base = job.base;
    there.create = job.create;
    SaveResult out = saveBytes(there, bytes);
    out.movedFrom = job.path;
    return out;
}

SaveResult saveBytes(const SaveJob& job, const std::string& bytes) {
    SaveResult out;
    out.path = job.path;
    const std::string& path = job.path;
    out.mtimeBefore = FS::mtime(path);

    bool changed = false;
    if (!existsOrIsLink(path)) {
        if (job.base && !job.create) {
            if (std::optional<SaveResult> followed = followMove(job, bytes))
                return *followed;
            // The file went away under the page: keep the text safe but do not
            // bring back a file the user (or another program) removed.
            out.reply = {{"gone", true}, {"copy", copyValue(DocIO::saveUnsavedCopy(bytes, path, job.rescued))}};
            return out;
        }
    } else if (job.base && !DocIO::stampsEqual(DocIO::stamp(path), job.base)) {
        // Changed behind the page's back. When its bytes differ from ours,
        // they go into the history before we overwrite them.
        // A file grown past what a document may be cannot go into the
        // history: it is never read whole, and it stays, like any version
        // the history cannot keep.
        std::optional<std::string> disk = DocIO::readCoordinated(path, DocIO::kMaxDocumentBytes);
        const bool tooLarge = !disk && FS::fileSize(path).value_or(0) > DocIO::kMaxDocumentBytes;
        if (tooLarge || (disk && *disk != bytes)) {
            bool kept = false;
            if (disk)
                onHistoryQueue([&] { kept = DocIO::snapshotForced(path, *disk); });
            if (!kept) {
                // Their version would be nowhere once ours replaced it: it
                // stays on disk, and ours goes to a rescue copy.
                out.reply = {{"error", platform::tr("the other version could not be kept in the history",
                                                    "另一个版本无法保存到历史中")},
                             {"perm", false},
                             {"copy", copyValue(DocIO::saveUnsavedCopy(bytes, path, job.rescued))}};
                return out;
            }
            changed = true;
        }
    }

    SaveHistory::beforeWrite(path);

    const std::optional<nlohmann::json> stampBefore = DocIO::stamp(path);
    if (std::optional<DocIO::Error> err = writeDocument(bytes, path)) {
        // Its folder was renamed while the write ran.
        if (std::optional<SaveResult> followed = followMove(job, bytes))
            return *followed;
        out.reply = {{"error", DocIO::writeErrorMessage(*err, path)},
                     {"perm", DocIO::isPermissionError(*err)},
                     {"copy", copyValue(DocIO::saveUnsavedCopy(bytes, path, job.rescued))}};
        // A failed write that still left its mark on the file (its old bytes
        // could not all be put back) changed it itself: that is nobody
        // else's change, so the page and the watch take the file as it is.
        const std::optional<nlohmann::json> stampAfter = DocIO::stamp(path);
        if (!DocIO::stampsEqual(stampAfter, stampBefore)) {
            out.reply["stamp"] = DocIO::stampValue(stampAfter);
            out.touched = true;
            noteWatchData(out);
        }
        return out;
    }

    DocIO::dropUnsavedCopy(path, bytes, job.rescued);
    out.reply = {{"mtime", FS::mtime(path)},
                 {"stamp", DocIO::stampValue(DocIO::stamp(path))},
                 {"changed", changed}};
    out.ok = true;
    noteWatchData(out);
    return out;
}

// The text a save of changes makes from the window's kept text: edited where
// it lies when the window alone holds it, so a large document is not held
// twice, or else made anew beside it.
struct ChangedText {
    std::uint64_t rev = 0;
    std::string text;
    std::optional<DocIO::TextUndo> undo;  // `text` is the kept one, edited
    std::optional<std::string> kept;      // taken over, unchanged
};

std::optional<ChangedText> applyChanges(const SaveJob& job) {
    if (!job.saved)
        return std::nullopt;
    const SaveJob::Changes& changes = *job.changes;
    ChangedText out;
    out.rev = changes.rev;
    out.kept = job.saved->take(changes.rev, job.path);
    const std::shared_ptr<const std::string> shared = out.kept ? nullptr : job.saved->find(changes.rev, job.path);
    if (!out.kept && !shared)
        return std::nullopt;
    const std::string_view base = out.kept ? std::string_view(*out.kept) : std::string_view(*shared);
    std::optional<DocIO::LocatedChanges> located =
        DocIO::locateTextChanges(base, changes.list, job.text, changes.oldLength, changes.newLength);
    if (!located) {
        if (out.kept)
            job.saved->giveBack(out.rev, job.path, std::move(*out.kept));
        return std::nullopt;
    }
    if (out.kept) {
        out.undo = DocIO::applyLocatedChangesInPlace(*out.kept, *located, job.text);
        if (out.undo) {
            out.text = std::move(*out.kept);
            out.kept.reset();
            return out;
        }
    }
    out.text = DocIO::applyLocatedChanges(base, *located, job.text);
    return out;
}

}  // namespace

SaveResult runSave(SaveJob job) {
    std::optional<ChangedText> changed;
    if (job.changes) {
        changed = applyChanges(job);
        if (!changed) {
            SaveResult resend;
            resend.path = job.path;
            resend.reply = {{"resend", true}};
            return resend;
        }
        job.text = std::move(changed->text);
    }
    // The text is the file's bytes when it keeps "\n" line ends and has no
    // mark: it is written as it is, and kept after.
    const bool asIs = !job.bom && (!job.eol || *job.eol == "\n");
    std::string text = std::move(job.text);
    job.text.clear();
    SaveResult out;
    if (asIs) {
        out = saveBytes(job, text);
    } else {
        const std::string bytes = DocIO::encode(text, job.eol, job.bom);
        out = saveBytes(job, bytes);
    }
    if (out.ok && job.saved) {
        out.reply["rev"] = job.saved->keep(out.path, std::move(text));
    } else if (changed && changed->undo) {
        // Not written: the kept text goes back to what the page's next
        // changes are counted from.
        DocIO::undoTextChanges(text, *changed->undo);
        job.saved->giveBack(changed->rev, job.path, std::move(text));
    } else if (changed && changed->kept) {
        job.saved->giveBack(changed->rev, job.path, std::move(*changed->kept));
    }
    return out;
}

void correctListSignatures(AppDelegate& app, const std::string& path, double mtimeBefore,
                           double mtimeAfter) {
    // A file that did not exist before is a real change of the listing.
    if (mtimeBefore == 0 || mtimeBefore == mtimeAfter)
        return;
    const std::string normPath = FS::norm(path);
    const std::int64_t oldTerm = FS::docSigTerm(path, mtimeBefore);
    const std::int64_t newTerm = FS::docSigTerm(path, mtimeAfter);
    for (const auto& w : app.wins) {
        if (!w || w->folder.empty())
            continue;
        const std::string prefix = FS::norm(w->folder) + "/";
        if (normPath.compare(0, prefix.size(), prefix) != 0)
            continue;
        w->listSig = FS::sigAdd(FS::sigSub(w->listSig, oldTerm), newTerm);
    }
}

void applySaveToWindows(DocWin& win, const SaveResult& result) {
    if (result.movedFrom)
        win.app.pathMoved(*result.movedFrom, result.path);
    if (!result.ok && !result.touched)
        return;
    if (win.watched && *win.watched == result.path) {
        win.watchedM = result.stampM;
        win.watchGone = false;
        win.watchMark = result.mark;
    }
    correctListSignatures(win.app, result.path, result.mtimeBefore, result.mtimeAfter);
}
