// Reading, saving and converting the page's document, and the watch on it.
#include "bridge/doc_save.h"
#include "bridge/doc_text.h"
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "bridge/worker.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/saved_text.h"
#include "window/access.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <algorithm>
#include <cctype>

namespace {

const nlohmann::json& accessDenied() {
    static const nlohmann::json reply = {{"error", "Access denied"}};
    return reply;
}

// The work of a request on a queue runs on the path only while it still
// leads where it led when the rules allowed it: a link swapped in while the
// work waited would otherwise take it elsewhere.
bool stillReaches(const std::string& path, const std::string& checked) {
    return reachedPath(path) == checked;
}

// Where the newest text of the window's document is when it could not be
// saved: the rescue copy of the last failed save, until a save succeeds.
void noteRescue(DocWin& w, const std::optional<std::string>& doc, bool saved, const nlohmann::json& reply) {
    if (saved) {
        if (w.rescue && w.rescue->doc == doc)
            w.rescue.reset();
        return;
    }
    if (auto copy = reply.find("copy"); copy != reply.end() && copy->is_string())
        w.rescue = DocWin::Rescue{doc, copy->get<std::string>()};
}

// The name a page gives a draft: a short hexadecimal word of its own, which
// tells the rescue copies of drafts apart.
bool isDraftName(const std::string& s) {
    return s.size() >= 4 && s.size() <= 16 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The document the window shows, as its page reported it or as its watch
// followed it since.
bool showsDocument(const DocWin& w, const std::string& path) {
    const std::optional<std::string>& doc = w.document();
    return (doc && Paths::key(*doc) == Paths::key(path)) || (w.watched && *w.watched == path);
}

// The line end of a save: one that documents use, or nothing (the text keeps
// "\n"). Any other text would go between the lines as it is, a NUL among
// them, and the document would no longer open.
std::optional<std::string> lineEnd(const PageRequest& r) {
    std::optional<std::string> eol = r.stringKey("eol");
    if (eol && (*eol == "\n" || *eol == "\r\n" || *eol == "\r"))
        return eol;
    return std::nullopt;
}

}  // namespace

void cmdRead(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path)) {
        win.resolve(accessDenied(), r.id, r.noReply);
        return;
    }
    worker::offMain(
        win, worker::onPool(),
        [path = r.path, checked = reachedPath(r.path), saved = win.savedText] {
            if (!stillReaches(path, checked))
                return accessDenied();
            nlohmann::json read = DocIO::readForPage(path);
            noteNewerRescueCopy(path, read);
            keepReadText(*saved, path, read);
            return read;
        },
        [path = r.path, id = r.id, noReply = r.noReply](DocWin& w, nlohmann::json result) {
            // A cloud document that is still arriving: the shell tells the
            // pages once it is here.
            if (result.is_object() && result.contains("downloading"))
                w.app.recheckDownloadLater(path, 0);
            w.resolve(result, id, noReply);
        });
}

void cmdWrite(DocWin& win, const PageRequest& r) {
    if (!win.mayWrite(r.path)) {
        win.resolve(accessDenied(), r.id, r.noReply);
        return;
    }
    SaveJob job;
    job.path = r.path;
    job.text = r.stringKey("text").value_or("");
    job.eol = lineEnd(r);
    job.bom = r.boolKey("bom").value_or(false);
    if (const auto* base = r.member("base"); base && base->is_object())
        job.base = *base;
    job.create = r.boolKey("create").value_or(false);
    job.saved = win.savedText;
    if (win.rescue && win.rescue->doc == r.path)
        job.rescued = win.rescue->copy;
    if (r.member("changes")) {
        // Changes that cannot be read are answered as changes that do not
        // fit: the page sends the whole text instead.
        job.changes = changesOfRequest(r.body);
        if (!job.changes)
            job.changes = SaveJob::Changes{};
    }
    if (win.watched && *win.watched == r.path) {
        job.mark = win.watchMark;
        // Where the window may write now, as the access rules see it; a
        // document the user granted by itself keeps its grant when it moves.
        job.mayFollow = [folder = win.folder, doc = win.path, files = win.app.authorizedPaths,
                         dirs = win.app.authorizedDirs,
                         granted = win.app.authorizedPaths.count(Paths::key(r.path)) > 0](const std::string& to) {
            return granted || mayReadPath(AccessPlaces{folder, doc, files, dirs}, to);
        };
    }
    const std::string checked = reachedPath(r.path);
    // A window closed before the save ends gets no answer; the file is
    // written all the same. The mark keeps the change monitor off the file
    // until the answer has pointed the watch at the new file time.
    worker::offMain(
        win, worker::onQueue("oq.save"),
        [job = std::move(job), checked]() mutable {
            if (!stillReaches(job.path, checked)) {
                SaveResult refused;
                refused.path = job.path;
                refused.reply = accessDenied();
                return refused;
            }
            return runSave(std::move(job));
        },
        [id = r.id, noReply = r.noReply, mark = win.app.markSave(r.path)](DocWin& w, SaveResult result) {
            applySaveToWindows(w, result);
            noteRescue(w, result.path, result.ok, result.reply);
            w.resolve(result.reply, id, noReply);
        });
}

void cmdRescue(DocWin& win, const PageRequest& r) {
    std::optional<std::string> doc;
    std::string namedAfter;
    if (!r.path.empty()) {
        // Only the text of the window's own document: a copy of another
        // would be offered as that document's newer text.
        if (!win.mayWrite(r.path) || !showsDocument(win, r.path)) {
            win.resolve(accessDenied(), r.id, r.noReply);
            return;
        }
        doc = r.path;
        namedAfter = r.path;
    } else if (auto draft = r.stringKey("draft");
               draft && isDraftName(*draft) && !win.document() && (!win.draftName || *win.draftName == *draft)) {
        // The window's one draft, until it shows a document again.
        win.draftName = *draft;
        namedAfter = win.folder + "/Untitled " + *draft + ".md";
    } else {
        win.resolve({{"copy", nullptr}}, r.id, r.noReply);
        return;
    }
    const std::string bytes =
        DocIO::encode(r.stringKey("text").value_or(""), lineEnd(r), r.boolKey("bom").value_or(false));
    std::optional<std::string> own;
    if (win.rescue && win.rescue->doc == doc)
        own = win.rescue->copy;
    // On the save queue, behind any save of the same text still running.
    worker::offMain(
        win, worker::onQueue("oq.save"),
        [bytes, namedAfter, own] { return DocIO::saveUnsavedCopy(bytes, namedAfter, own); },
        [id = r.id, noReply = r.noReply, doc](DocWin& w, std::optional<std::string> copy) {
            nlohmann::json reply = {{"copy", copy ? nlohmann::json(*copy) : nlohmann::json(nullptr)}};
            noteRescue(w, doc, false, reply);
            w.resolve(reply, id, noReply);
        });
}

void cmdReadPart(DocWin& win, const PageRequest& r) {
    const auto rev = r.intKey("rev");
    const auto at = r.intKey("at");
    if (!rev || !at || *rev < 0 || *at < 0) {
        win.resolve({{"error", platform::tr("The document could not be read", "无法读取文档")}}, r.id, r.noReply);
        return;
    }
    win.resolve(readPart(*win.savedText, static_cast<std::uint64_t>(*rev), static_cast<std::uint64_t>(*at)), r.id,
                r.noReply);
}

void cmdConvert(DocWin& win, const PageRequest& r) {
    if (!win.mayWrite(r.path)) {
        win.resolve(accessDenied(), r.id, r.noReply);
        return;
    }
    // On the save queue, so a conversion never races a save of the same file.
    const nlohmann::json unreadable = {{"error", platform::tr("Can't read this file", "无法读取此文件")}};
    const std::string checked = reachedPath(r.path);
    worker::answerLater(win, r, worker::onQueue("oq.save"), [path = r.path, checked, unreadable]() -> nlohmann::json {
        if (!stillReaches(path, checked))
            return accessDenied();
        std::optional<std::string> bytes = DocIO::readCoordinated(path, DocIO::kMaxDocumentBytes);
        if (!bytes)
            return unreadable;
        std::optional<DocIO::Text> text = DocIO::decode(*bytes);
        if (!text)
            return unreadable;
        // The original bytes stay in the history before the file is rewritten;
        // without that copy the file is left as it is.
        bool kept = false;
        FS::historyQueue().sync([&] { kept = DocIO::snapshotForced(path, *bytes); });
        if (!kept)
            return {{"error", platform::tr("The original could not be kept in the history",
                                           "原文件无法保存到历史中")}};
        const std::string utf8 = DocIO::encode(text->text, text->eol, false);
        if (std::optional<DocIO::Error> err = DocIO::write(utf8, path))
            return {{"error", DocIO::writeErrorMessage(*err, path)}};
        return {{"ok", true}};
    });
}

void cmdWatch(DocWin& win, const PageRequest& r) {
    if (!win.isAllowed(r.path))
        return;
    win.watched = r.path;
    win.watchedM = DocIO::stampMTime(r.path);
    win.watchGone = false;
    win.watchMark = DocIO::bookmarkBase64(r.path);
    win.watchReached = reachedPath(r.path);
}
