#include "export/exporter.h"

#include "export/destination.h"
#include "export/export_jobs.h"
#include "export/export_sheet.h"
#include "export/html_export.h"
#include "export/pdf_export.h"
#include "export/png_export.h"
#include "platform/bookmark.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/paths.h"
#include "web/page_call.h"
#include "window/app_delegate.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_window.h"

#include <adwaita.h>

#include <algorithm>
#include <set>

namespace {

GtkWindow* windowOf(const DocWin& win) {
    return win.host() ? win.host()->window() : nullptr;
}

using Completion = std::function<void(ExportEnd)>;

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
                                           end = bytes ? Destination::replace(dest, *bytes) : ExportEnd::Failed;
                                   }
                                   platform::dispatch::main([done, end] { done(end); });
                               });
}

void writeDocx(const std::string& dest, PageAnswer answer, const std::shared_ptr<ExportJobs::Job>& job,
               const Completion& done) {
    if (!answer.value) {
        platform::diag::line("DOCX failed: " + answer.error);
        done(ExportEnd::Failed);
        return;
    }
    if (!answer.value->is_string()) {
        done(ExportEnd::Failed);
        return;
    }
    // Strict: a text with anything outside the alphabet is no document.
    produce(dest, job, done, [b64 = std::move(answer.value->get_ref<std::string&>())] {
        return platform::bookmark::base64DecodeStrict(b64);
    });
}

// The page's HTML export and the local pictures the window lets it carry,
// or nothing when the page gave no text or the window is gone.
struct PageHTML {
    std::string html;
    std::set<std::string> permitted;
};

// Every export reads the text once the keys typed before it have reached the
// page (DocWin::afterKeys).
void requestHTML(const std::weak_ptr<DocWin>& win, const nlohmann::json& o,
                 std::function<void(std::optional<PageHTML>)> then) {
    auto w = win.lock();
    callPageFunction(w->web(), "return await " + w->afterKeys("oq.exportHTML(o)"), {{"o", o}},
                     [win, then = std::move(then)](PageAnswer answer) {
                         auto w = win.lock();
                         nlohmann::json* html = nullptr;
                         if (answer.value && answer.value->is_object())
                             if (auto it = answer.value->find("html"); it != answer.value->end() && it->is_string())
                                 html = &*it;
                         if (!w || !html) {
                             then(std::nullopt);
                             return;
                         }
                         PageHTML page;
                         page.html = std::move(html->get_ref<std::string&>());
                         page.permitted = HtmlExport::permittedPictures(page.html, *w);
                         then(std::move(page));
                     });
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
    std::string name = FS::lastComponent(*win.path);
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
    auto job = ExportJobs::begin(w->overlay(), progressText(kind));
    Completion done = completion(exporter, win, kind, dest, job);
    if (kind == "docx") {
        callPageFunction(w->web(), "return await " + w->afterKeys("oq.exportDocx(o)"), {{"o", options.toJson()}},
                         [dest, job, done](PageAnswer answer) { writeDocx(dest, std::move(answer), job, done); });
        return;
    }
    if (kind == "html") {
        requestHTML(win, nlohmann::json::object(), [dest, job, done](std::optional<PageHTML> page) {
            if (!page)
                return done(ExportEnd::Failed);
            produce(dest, job, done, [page = std::move(*page)]() -> std::optional<std::string> {
                return HtmlExport::complete(page.html, page.permitted);
            });
        });
        return;
    }
    if (kind == "png") {
        requestHTML(win, {{"width", PngExport::kWidth}, {"pad", PngExport::kPad}},
                    [win, dest, job, done](std::optional<PageHTML> page) {
                        if (!page)
                            return done(ExportEnd::Failed);
                        // Made self-contained on a worker; laid out and drawn
                        // back on the main thread.
                        platform::dispatch::global(
                            platform::dispatch::QoS::UserInitiated, [win, dest, job, done, page = std::move(*page)] {
                                std::string html = HtmlExport::complete(page.html, page.permitted);
                                platform::dispatch::main([win, dest, job, done, html = std::move(html)]() mutable {
                                    PngExport::run(std::move(html), win, dest, job, done);
                                });
                            });
                    });
        return;
    }
    callPageFunction(w->web(), "return await " + w->afterKeys("oq.preparePrint(o)"), {{"o", options.toJson()}},
                     [win, options, title = baseName(*w), dest, job, done](PageAnswer answer) {
                         PdfExport::start(answer, win, options, title, dest, job, done);
                     });
}

std::size_t Exporter::running() {
    return ExportJobs::running();
}

void Exporter::finishRunning(double limit, std::function<void()> then) {
    ExportJobs::settle(limit, std::move(then));
}

std::string Exporter::failureText(const std::string& kind, ExportEnd end, const std::string& name) {
    std::string what;
    if (kind == "docx")
        what = platform::tr("Word document", "Word 文档");
    else if (kind == "html")
        what = "HTML";
    else if (kind == "png")
        what = platform::tr("image", "长图");
    else
        what = "PDF";
    const std::string quoted = platform::tr("“" + name + "”", "“" + name + "”");
    switch (end) {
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
