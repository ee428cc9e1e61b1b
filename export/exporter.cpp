#include "export/exporter.h"

#include "export/destination.h"
#include "export/export_jobs.h"
#include "export/export_sheet.h"
#include "export/html_export.h"
#include "export/image_legibility.h"
#include "export/page_text.h"
#include "export/pdf_export.h"
#include "export/png_export.h"
#include "platform/bookmark.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "window/app_delegate.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"
#include "window/local_images.h"

#include <adwaita.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace {

GtkWindow* windowOf(const DocWin& win) {
    return win.host() ? win.host()->window() : nullptr;
}

using Completion = std::function<void(ExportEnd)>;

// What an export makes, as the alerts and the indicator name it.
std::string whatOf(const std::string& kind) {
    if (kind == "docx")
        return platform::tr("Word document", "Word 文档");
    if (kind == "html")
        return "HTML";
    if (kind == "png")
        return platform::tr("image", "长图");
    return "PDF";
}

// What the indicator of a long export says.
std::string progressText(const std::string& kind) {
    if (kind == "docx")
        return platform::tr("Exporting the Word document…", "正在导出 Word 文档…");
    if (kind == "html")
        return platform::tr("Exporting HTML…", "正在导出 HTML…");
    if (kind == "png")
        return platform::tr("Exporting the image…", "正在导出长图…");
    return platform::tr("Exporting PDF…", "正在导出 PDF…");
}

// One outcome per run, on the main thread: nothing on success; on failure
// the alert, while the Exporter still exists, on the document's window while
// that exists. The job ends first.
Completion completion(const std::weak_ptr<Exporter>& exporter, const std::weak_ptr<DocWin>& win,
                      const std::string& kind, const std::string& dest, std::shared_ptr<ExportJobs::Job> job) {
    return [exporter, win, kind, dest, job](ExportEnd end) {
        ExportJobs::end(*job);
        // A run called off (the program quits) ends without a word.
        if (end == ExportEnd::Written || end == ExportEnd::Cancelled || job->cancelled() || exporter.expired())
            return;
        auto w = win.lock();
        Exporter::showFailure(kind, w ? windowOf(*w) : nullptr, end, FS::lastComponent(dest));
    };
}

// Makes the file's bytes and writes them on a worker; done hears the end on
// the main thread.
void produce(const std::string& dest, const std::shared_ptr<ExportJobs::Job>& job, Completion done,
             std::function<std::optional<std::string>()> make) {
    platform::dispatch::global(platform::dispatch::QoS::UserInitiated,
                               [dest, job, done = std::move(done), make = std::move(make)] {
                                   ExportEnd end = ExportEnd::Cancelled;
                                   if (!job->cancelled()) {
                                       std::optional<std::string> bytes = make();
                                       if (job->cancelled())
                                           end = ExportEnd::Cancelled;
                                       else
                                           end = bytes ? Destination::replace(dest, *bytes)
                                                       : ExportEnd(ExportEnd::NotPrepared);
                                   }
                                   platform::dispatch::main([done, end] { done(end); });
                               });
}

void writeDocx(const std::string& dest, PageText::Answer b64, const std::shared_ptr<ExportJobs::Job>& job,
               const Completion& done) {
    if (!b64.text) {
        if (!b64.error.empty())
            platform::diag::line("DOCX failed: " + b64.error);
        done(ExportEnd::NotPrepared);
        return;
    }
    // Strict: a text with anything outside the alphabet is no document.
    produce(dest, job, done, [b64 = std::move(*b64.text)] { return platform::bookmark::base64DecodeStrict(b64); });
}

// The page's HTML export and the local pictures the window lets it carry,
// or nothing when the page gave no text or the window is gone.
struct PageHTML {
    std::string html;
    std::set<std::string> permitted;
};

// Every export reads the text once the keys typed before it have reached the
// page (DocWin::afterKeys). A book's HTML is long: it comes in pieces, and
// the pictures it names are found on a worker; only asking the window which
// of them it may serve is done on the main thread.
void requestHTML(const std::weak_ptr<DocWin>& win, const nlohmann::json& o,
                 std::function<void(std::optional<PageHTML>)> then) {
    auto w = win.lock();
    PageText::fetch(w->web(), "return await " + w->afterKeys("oq.exportHTML(o)"), {{"o", o}},
                    [win, then = std::move(then)](PageText::Answer answer) mutable {
                        if (!answer.text || win.expired())
                            return then(std::nullopt);
                        platform::dispatch::global(
                            platform::dispatch::QoS::UserInitiated,
                            [win, then = std::move(then), html = std::move(*answer.text)]() mutable {
                                std::vector<std::string> named = LocalImages::localPictures(html);
                                platform::dispatch::main([win, then = std::move(then), html = std::move(html),
                                                          named = std::move(named)]() mutable {
                                    auto w = win.lock();
                                    if (!w)
                                        return then(std::nullopt);
                                    PageHTML page{std::move(html), {}};
                                    for (std::string& p : named)
                                        if (w->canReadImage(p))
                                            page.permitted.insert(std::move(p));
                                    then(std::move(page));
                                });
                            });
                    });
}

// Why a file could not be written, from the system's errno: the common
// reasons in the program's words, with what to do, the rest in the
// system's.
std::string writeFailure(int error) {
    switch (error) {
    case ENOSPC:
        return platform::tr("The disk is full. Free some space and try again.", "磁盘已满。请腾出空间后再试。");
    case EDQUOT:
        return platform::tr("Your share of the disk is used up. Free some space and try again.",
                            "你的磁盘配额已用完。请腾出空间后再试。");
    case EACCES:
    case EPERM:
        return platform::tr("You may not write to that folder. Choose another one.", "你没有写入该文件夹的权限。请换一个文件夹。");
    case EROFS:
        return platform::tr("The disk is read-only. Choose another folder.", "该磁盘是只读的。请换一个文件夹。");
    case ENOENT:
    case ENOTDIR:
        return platform::tr("Its folder no longer exists.", "它所在的文件夹已不存在。");
    case EISDIR:
        return platform::tr("A folder has that name. Choose another name.", "已有同名的文件夹。请换一个名称。");
    case ENAMETOOLONG:
        return platform::tr("The name is too long. Choose a shorter one.", "名称太长。请换一个短一些的名称。");
    default:
        return platform::tr("The system says: ", "系统提示：") + g_strerror(error) + platform::tr(".", "。");
    }
}

// Whether to draw a picture too small to read: the writer is asked, with a
// PDF offered instead (its sheet comes up once the question is gone).
PngExport::Unreadable askUnreadable(const std::weak_ptr<Exporter>& exporter, const std::weak_ptr<DocWin>& win) {
    return [exporter, win](const ImageLegibility::Picture& picture, std::function<void(bool)> go) {
        auto w = win.lock();
        return ImageLegibility::ask(w ? windowOf(*w) : nullptr, picture,
                                    [exporter, win, go = std::move(go)](ImageLegibility::Choice choice) {
                                        go(choice == ImageLegibility::Choice::Image);
                                        if (choice != ImageLegibility::Choice::Pdf)
                                            return;
                                        platform::dispatch::main([exporter, win] {
                                            auto e = exporter.lock();
                                            auto w = win.lock();
                                            if (e && w)
                                                e->present("pdf", *w);
                                        });
                                    });
    };
}

// Starts making the file of kind: the page renders it, then it is finished
// and written away from the main thread.
void startRoad(const std::string& kind, const std::string& dest, const ExportOptions& options,
               const std::string& title, const std::weak_ptr<Exporter>& exporter, const std::weak_ptr<DocWin>& win,
               const std::shared_ptr<ExportJobs::Job>& job, const Completion& done) {
    auto w = win.lock();
    // Called off while it waited, or its window closed meanwhile: nothing to
    // make and nothing to say.
    if (job->cancelled() || !w || !w->isOpen())
        return done(ExportEnd::Cancelled);
    if (kind == "docx") {
        PageText::fetch(w->web(), "return await " + w->afterKeys("oq.exportDocx(o)"), {{"o", options.toJson()}},
                        [dest, job, done](PageText::Answer b64) {
                            writeDocx(dest, std::move(b64), job, done);
                        });
        return;
    }
    if (kind == "html") {
        requestHTML(win, nlohmann::json::object(), [dest, job, done](std::optional<PageHTML> page) {
            if (!page)
                return done(ExportEnd::NotPrepared);
            produce(dest, job, done, [page = std::move(*page)]() -> std::optional<std::string> {
                return HtmlExport::complete(page.html, page.permitted);
            });
        });
        return;
    }
    if (kind == "png") {
        requestHTML(win, {{"width", PngExport::kWidth}, {"pad", PngExport::kPad}},
                    [exporter, win, dest, job, done](std::optional<PageHTML> page) {
                        if (!page)
                            return done(ExportEnd::NotPrepared);
                        // Made self-contained on a worker; laid out and drawn
                        // back on the main thread.
                        platform::dispatch::global(
                            platform::dispatch::QoS::UserInitiated,
                            [exporter, win, dest, job, done, page = std::move(*page)] {
                                std::string html = HtmlExport::complete(page.html, page.permitted);
                                platform::dispatch::main([exporter, win, dest, job, done,
                                                          html = std::move(html)]() mutable {
                                    PngExport::run(std::move(html), win, dest, job, done, askUnreadable(exporter, win));
                                });
                            });
                    });
        return;
    }
    PdfExport::run(win, options, title, dest, job, done);
}

}  // namespace

Exporter::Exporter(AppDelegate& app) : savePanel(runExportSavePanel), app_(app) {}

Exporter::~Exporter() {
    if (sheet_)
        gtk_window_destroy(sheet_);
}

const std::vector<std::string>& Exporter::kinds() {
    static const std::vector<std::string> made = {"pdf", "docx", "html", "png"};
    return made;
}

bool Exporter::handles(const std::string& kind) {
    return std::find(kinds().begin(), kinds().end(), kind) != kinds().end();
}

void Exporter::present(const std::string& kind, DocWin& win) {
    GtkWindow* parent = windowOf(win);
    if (!handles(kind) || sheet_ || busy::any() || !parent)
        return;
    gtk_window_unminimize(parent);
    gtk_window_present(parent);

    auto options = std::make_shared<ExportOptions>(ExportOptions::stored(app_.ud()));
    std::weak_ptr<Exporter> self = weak_from_this();
    std::weak_ptr<DocWin> weakWin = win.weak_from_this();
    sheet_ = ExportSheet::show(kind, parent, options, [self, weakWin, kind, options](bool exported) {
        if (auto e = self.lock())
            e->sheetEnded(exported, kind, weakWin, *options);
    });
    busy::track(G_OBJECT(sheet_));
}

void Exporter::sheetEnded(bool exported, const std::string& kind, const std::weak_ptr<DocWin>& win,
                          const ExportOptions& options) {
    sheet_ = nullptr;
    if (!exported || win.expired())
        return;
    // Only a confirmed sheet changes what is kept, even when a toggle moved.
    options.store(app_.ud());
    std::weak_ptr<Exporter> self = weak_from_this();
    // The panel comes once the sheet is gone.
    platform::dispatch::main([self, win, kind, options] {
        auto e = self.lock();
        auto w = win.lock();
        if (!e || !w)
            return;
        e->savePanel(saveRequest(kind, *w), [self, win, kind, options](std::optional<std::string> path) {
            if (path)
                run(*path, self, win, kind, options);
        });
    });
}

std::string Exporter::baseName(const DocWin& win) {
    if (!win.path)
        return platform::tr("Untitled", "无标题");
    // The name as the desktop shows it: a file name need not be UTF-8, and
    // the save panel takes no name that is not (nor does a PDF's title).
    platform::GCharPtr shown(g_filename_display_name(FS::lastComponent(*win.path).c_str()));
    std::string name = shown.get();
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

Exporter::SaveRequest Exporter::saveRequest(const std::string& kind, const DocWin& win) {
    SaveRequest r;
    r.kind = kind;
    r.name = baseName(win) + "." + kind;
    if (win.path)
        r.folder = FS::parentPath(*win.path);
    r.parent = windowOf(win);
    return r;
}

std::vector<std::string> Exporter::openDocuments() const {
    std::vector<std::string> documents;
    for (const auto& w : app_.wins)
        if (w && w->document())
            documents.push_back(*w->document());
    return documents;
}

void Exporter::run(const std::string& dest, const std::weak_ptr<Exporter>& exporter, const std::weak_ptr<DocWin>& win,
                   const std::string& kind, const ExportOptions& options) {
    auto e = exporter.lock();
    auto w = win.lock();
    if (!e || !w || !handles(kind))
        return;
    // The export would replace the very text being written.
    if (Destination::openDocumentAt(dest, e->openDocuments())) {
        showFailure(kind, windowOf(*w), ExportEnd::OpenDocument, FS::lastComponent(dest));
        return;
    }
    // A window makes one export at a time: this one starts once those asked
    // for before it have ended. A PDF of a long document takes a while: it
    // can be called off.
    ExportJobs::begin(w->overlay(), progressText(kind), whatOf(kind),
                      [dest, exporter, win, kind, options, title = baseName(*w)](const auto& job) {
                          startRoad(kind, dest, options, title, exporter, win, job,
                                    completion(exporter, win, kind, dest, job));
                      },
                      kind == "pdf");
}

std::size_t Exporter::running() {
    return ExportJobs::running();
}

void Exporter::finishRunning(double limit, std::function<void()> then) {
    ExportJobs::settle(limit, std::move(then));
}

std::string Exporter::failureText(const std::string& kind, ExportEnd end, const std::string& name) {
    const std::string what = whatOf(kind);
    const std::string quoted = platform::tr("“" + name + "”", "“" + name + "”");
    switch (end.kind) {
    case ExportEnd::OpenDocument:
        return platform::tr("Couldn't export the " + what + ": " + quoted +
                                " is a document open in noravi, and the export would replace it. Choose another name.",
                            "无法导出" + what + "：" + quoted + "是 noravi 中打开的文稿，导出会替换它。请换一个名称。");
    case ExportEnd::NotKept:
        return platform::tr("Couldn't export the " + what + ": " + quoted +
                                " could not be kept in its history first, so it was left as it was.",
                            "无法导出" + what + "：未能先把" + quoted + "存入历史，因此没有替换它。");
    case ExportEnd::NotDrawn:
        return platform::tr("Couldn't export the " + what + ": the web engine could not draw the document.",
                            "无法导出" + what + "：网页引擎无法绘制这篇文稿。");
    case ExportEnd::NotPrepared:
        return platform::tr("Couldn't export the " + what + ": the editor could not prepare the document.",
                            "无法导出" + what + "：编辑器未能准备好这篇文稿。");
    case ExportEnd::NotWritten:
        return platform::tr("Couldn't export the " + what + ": " + quoted + " could not be written. ",
                            "无法导出" + what + "：未能写入" + quoted + "。") +
               writeFailure(end.error);
    default:
        return platform::tr("Couldn't export the " + what + ". Check that the destination folder is writable.",
                            "无法导出" + what + "，请检查目标文件夹是否有写入权限。");
    }
}

void Exporter::showFailure(const std::string& kind, GtkWindow* parent, ExportEnd end, const std::string& name) {
    const std::string body = failureText(kind, end, name);
    // Attached to the document window only while it is shown and free.
    if (parent && (!gtk_widget_get_visible(GTK_WIDGET(parent)) || busy::any()))
        parent = nullptr;
    GtkWidget* alert = adw_message_dialog_new(parent, platform::tr("Export failed", "导出失败").c_str(), body.c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(alert), "ok", platform::tr("OK", "好").c_str());
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_present(GTK_WINDOW(alert));
    busy::track(G_OBJECT(alert));
}

// ---- Save panel ---------------------------------------------------------------

namespace {

struct FileType {
    const char* name;
    const char* mime;
};

FileType fileTypeOf(const std::string& kind) {
    if (kind == "docx")
        return {"Word", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
    if (kind == "pdf")
        return {"PDF", "application/pdf"};
    if (kind == "png")
        return {"PNG", "image/png"};
    return {"HTML", "text/html"};
}

void onSavePanelResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Exporter::SaveAnswer> answer(static_cast<Exporter::SaveAnswer*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        platform::GRef<GFile> file = platform::GRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (platform::GCharPtr p{file ? g_file_get_path(file.get()) : nullptr})
            path = p.get();
    }
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    (*answer)(std::move(path));
}

}  // namespace

void runExportSavePanel(const Exporter::SaveRequest& request, Exporter::SaveAnswer answer) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(platform::tr("Export", "导出").c_str(), request.parent,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, platform::tr("Export", "导出").c_str(),
                                    platform::tr("Cancel", "取消").c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);

    const FileType type = fileTypeOf(request.kind);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, type.name);
    gtk_file_filter_add_mime_type(filter, type.mime);
    gtk_file_filter_add_suffix(filter, request.kind.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);

    if (request.folder) {
        platform::GRef<GFile> dir = platform::GRef<GFile>::adopt(g_file_new_for_path(request.folder->c_str()));
        gtk_file_chooser_set_current_folder(chooser, dir.get(), nullptr);
    }
    gtk_file_chooser_set_current_name(chooser, request.name.c_str());

    g_signal_connect(native, "response", G_CALLBACK(onSavePanelResponse), new Exporter::SaveAnswer(std::move(answer)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    busy::track(G_OBJECT(native));
}
