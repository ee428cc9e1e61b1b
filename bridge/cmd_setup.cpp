// The page's set-up ("init", then "ready"), its sidebar lists and its log.
#include "bridge/doc_text.h"
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "look/look_store.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/lang.h"
#include "platform/timeline.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/side.h"
#include "store/tree.h"
#include "web/js_encode.h"
#include "window/access.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"
#include "window/symbols.h"

#include <utility>

namespace {

// The name of the clipboard type that marks the program's own copies.
constexpr char kOwnCopyType[] = "page.noravi.internal";

// The glyphs the page draws with, at its 15-point size, by name as PNG data
// URLs. A name without an image is left out; the page falls back to a glyph
// of its own for it.
nlohmann::json pageIcons() {
    static constexpr const char* kNames[] = {
        "text.insert", "magnifyingglass", "arrow.up.arrow.down", "square.and.pencil", "chevron.right",
        "chevron.left.2", "xmark.circle.fill", "clock.arrow.circlepath", "doc.text", "folder",
        "arrow.uturn.backward", "sidebar.left", "sidebar.right", "pin", "pin.fill", "tray", "xmark",
        "door.closed", "door.open", "scope", "chevron.left.forwardslash.chevron.right", "play.rectangle",
        "bubble.left", "icloud", "arrow.clockwise.icloud", "internaldrive", "exclamationmark.icloud",
        "exclamationmark.triangle", "book",
    };
    nlohmann::json icons = nlohmann::json::object();
    for (const char* name : kNames)
        if (auto url = symbolDataURL(name, 15))
            icons[name] = std::move(*url);
    return icons;
}

}  // namespace

void preparePageIcons() {
    pageIcons();
}

void DocWin::prepareInit() {
    // The page asks for these first, and the disk can be read while its
    // process starts.
    readInitDisk(initOpen, nullptr);
    // While the web process starts, the main thread is free to draw what
    // the page's "init" will ask for.
    g_idle_add_once([](gpointer) { preparePageIcons(); }, nullptr);
}

struct DocWin::InitDisk {
    std::string folder;
    std::optional<std::string> asked;  // the document it was begun for
    bool done = false;
    FS::TreeListing tree;
    nlohmann::json read;  // the document's read answer; null without one
};

void DocWin::readInitDisk(std::optional<std::string> doc, InitDiskUse use) {
    auto disk = std::make_shared<InitDisk>();
    disk->folder = folder;
    disk->asked = doc;
    // Only a document this window may read, and only while its path still
    // leads where it led when that was decided.
    std::optional<std::string> checked;
    if (doc && isAllowed(doc))
        checked = reachedPath(*doc);
    if (!use)
        initDisk_ = disk;
    // Held weakly: a window closed meanwhile goes at once, and the reading
    // is dropped.
    std::weak_ptr<DocWin> weak = weak_from_this();
    platform::dispatch::global(platform::dispatch::QoS::UserInitiated, [weak, disk, use = std::move(use),
                                                                        folder = folder, doc, checked,
                                                                        saved = savedText] {
        FS::TreeListing tree = FS::folderTree(folder, true);
        nlohmann::json read;
        if (checked && reachedPath(*doc) == *checked) {
            read = DocIO::readForPage(*doc);
            noteNewerRescueCopy(*doc, read);
            keepReadText(*saved, *doc, read);
        }
        platform::dispatch::main([weak, disk, use, tree = std::move(tree), read = std::move(read)]() mutable {
            auto w = weak.lock();
            if (!w || !w->isOpen())
                return;
            disk->tree = std::move(tree);
            disk->read = std::move(read);
            disk->done = true;
            if (use) {
                use(*w, *disk);
            } else if (w->initDisk_ == disk && w->initDiskUse_) {
                w->initDisk_.reset();
                w->useInitDisk(*disk, std::exchange(w->initDiskUse_, nullptr));
            }
        });
    });
}

void DocWin::useInitDisk(InitDisk& disk, InitDiskUse use) {
    // A document written since it was read is read again. (A tree that
    // changed meanwhile is caught by the folder checks once the page is
    // ready.)
    if (disk.asked && disk.read.is_object() && disk.read.contains("stamp") &&
        !DocIO::stampsEqual(disk.read["stamp"], DocIO::stamp(*disk.asked))) {
        readInitDisk(disk.asked, std::move(use));
        return;
    }
    use(*this, disk);
}

void DocWin::withInitDisk(const std::optional<std::string>& doc, InitDiskUse use) {
    if (initDisk_ && !initDiskUse_) {
        if (initDisk_->folder == folder && initDisk_->asked == doc) {
            if (!initDisk_->done) {
                initDiskUse_ = std::move(use);
                return;
            }
            auto disk = std::exchange(initDisk_, nullptr);
            useInitDisk(*disk, std::move(use));
            return;
        }
        // Of another folder or document: never of use now.
        initDisk_.reset();
    }
    readInitDisk(doc, std::move(use));
}

void DocWin::cmdInit(const PageRequest& r) {
    // Older side data of the folder's documents moves into their side files
    // in the background; nothing waits for it.
    platform::dispatch::global(platform::dispatch::QoS::Utility,
                               [folder = folder] { FS::migrateSideInTree(folder); });
    std::optional<std::string> open = std::exchange(initOpen, std::nullopt);
    if (open)
        opening = open;

    auto prefs = app.ud().get("prefs");
    auto tl = trafficLights();
    nlohmann::json reply = {
        {"folder", folder},
        {"theme", ""},
        {"snapshot", false},
        {"open", jsonValue(open)},
        {"blank", blank},
        {"prefs", prefs && prefs->is_object() ? *prefs : nlohmann::json::object()},
        {"icons", pageIcons()},
        {"tabbed", tabbed},
        {"look", LookStore::shared().lookDict()},
        {"snippets", LookStore::shared().snippetsForPage()},
        {"lang", platform::uiLanguage()},
        {"tl", {tl[0], tl[1]}},
        {"tabBottom", tabBarHeight()},
        {"pasteType", kOwnCopyType},
        {"full", isFullScreen()},
    };
    if (initSel) {
        reply["select"] = *initSel;
        initSel.reset();
    }
    if (app.firstRun() && !app.firstRunUsed) {
        app.firstRunUsed = true;
        reply["firstRun"] = true;
    }
    if (restore)
        reply["restore"] = {{"sel", restore->sel}, {"scroll", restore->scroll}};
    // A page loaded again after a save of this document failed takes its
    // newest text from the rescue copy that save made.
    if (rescue && rescue->doc == open) {
        if (auto bytes = FS::readFile(rescue->copy))
            if (auto text = DocIO::decode(*bytes))
                reply["recover"] = {{"copy", rescue->copy}, {"text", text->text}};
    }
    // A page loaded again on a draft keeps its rescue copy under the name
    // the window knows.
    if (!open && draftName)
        reply["draft"] = *draftName;
    // The page reports its first painted text only when the launch is timed.
    if (platform::timeline::enabled())
        reply["timeline"] = true;
    mergeReply(lists(), reply);
    withInitDisk(open, [reply = std::move(reply), id = r.id, noReply = r.noReply](DocWin& w, InitDisk& disk) mutable {
        w.listSig = disk.tree.signature;
        reply["tree"] = std::move(disk.tree.tree);
        // The document's text comes along (a large one as the means to ask
        // for it in pieces); any other answer (a failure, a document still
        // on its way from the cloud) the page gets from a "read" of its own.
        if (disk.read.is_object() && (disk.read.contains("text") || disk.read.contains("pieces")))
            reply["doc"] = std::move(disk.read);
        w.resolve(reply, id, noReply);
        platform::timeline::mark(platform::timeline::Phase::InitAnswered);
    });
}

void DocWin::cmdReady(const PageRequest&) {
    // Set once; a second report changes nothing.
    if (ready)
        return;
    ready = true;
    restarting_ = false;
    // A document handed to this window after its page had asked for "init"
    // and before it was ready has waited for this moment.
    if (auto open = std::exchange(initOpen, std::nullopt)) {
        // Until the page reports it, the window still counts as showing it.
        opening = open;
        call("oq.openPath(" + jsString(*open) + ", [])");
    }
}

void cmdInit(DocWin& win, const PageRequest& r) {
    win.cmdInit(r);
}

void cmdReady(DocWin& win, const PageRequest& r) {
    win.cmdReady(r);
}

void cmdPainted(DocWin&, const PageRequest&) {
    platform::timeline::mark(platform::timeline::Phase::FirstPaint);
}

void cmdLists(DocWin& win, const PageRequest& r) {
    win.resolve(win.lists(), r.id, r.noReply);
}

void cmdLog(DocWin&, const PageRequest& r) {
    std::string text;
    if (const auto* msg = r.member("msg"))
        text = msg->is_string() ? msg->get<std::string>()
                                : msg->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::diag::line("JS: " + text);
}
