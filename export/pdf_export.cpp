#include "export/pdf_export.h"

#include "export/destination.h"
#include "export/pdf_finish.h"
#include "export/pdf_outline.h"
#include "export/print_folder.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "window/busy.h"
#include "window/doc_win.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace PdfExport {

namespace {

// The print margins in points: the page's print layout is made for this
// column (64 pt at either side).
constexpr double kMarginTop = 62;
constexpr double kMarginBottom = 62;
constexpr double kMarginSide = 64;

struct PrintJob {
    std::weak_ptr<DocWin> win;
    platform::GRef<WebKitPrintOperation> operation;
    std::string folder;  // private temporary folder
    std::string printed; // the file the web engine prints into
    std::string dest;
    std::string title;
    std::vector<PdfOutline::Heading> headings;
    ExportOptions options;
    std::shared_ptr<ExportJobs::Job> job;
    std::function<void(ExportEnd)> done;
    bool failed = false;
    bool engineDone = false;  // the engine is done with the temporary file
    bool hadFocus = false;  // the web view had its window's keyboard focus
};

// Each print from its start until its end; the set keeps it alive meanwhile.
std::vector<std::unique_ptr<PrintJob>>& livePrints() {
    static std::vector<std::unique_ptr<PrintJob>> jobs;
    return jobs;
}

void endPrint(DocWin& win) {
    win.call("void oq.menu('endprint')");
}

bool hasWindowFocus(GtkWidget* view) {
    GtkRoot* root = gtk_widget_get_root(view);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == view || gtk_widget_is_ancestor(focus, view));
}

// While printing, the window takes no keys or clicks and does not close.
// Afterwards the keyboard goes back to the page when it was there.
void holdWindow(DocWin& win, bool printing, bool refocus = false) {
    win.printing = printing;
    GtkWidget* view = GTK_WIDGET(win.web());
    gtk_widget_set_sensitive(view, !printing);
    if (refocus)
        gtk_widget_grab_focus(view);
}

// The name GTK gives its print-to-file printer, in the language it uses.
const char* filePrinterName() {
    return g_dgettext("gtk40", "Print to File");
}

// The private folder goes whole, with whatever the print system left in it
// besides the printed file: a folder that is not empty would stay.
void removeTemporary(const std::string& folder) {
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            platform::GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
            g_remove(path.get());
        }
        g_dir_close(dir);
    }
    g_rmdir(folder.c_str());
}

// Takes the job out of the running ones and tells its end.
void ended(const PrintJob* job, ExportEnd end) {
    auto& jobs = livePrints();
    auto it = std::find_if(jobs.begin(), jobs.end(), [job](const auto& j) { return j.get() == job; });
    if (it == jobs.end())
        return;
    std::unique_ptr<PrintJob> owned = std::move(*it);
    jobs.erase(it);
    owned->done(end);
}

bool isLive(const PrintJob* job) {
    const auto& jobs = livePrints();
    return std::any_of(jobs.begin(), jobs.end(), [job](const auto& j) { return j.get() == job; });
}

// The running print of an export, by the export's id (which a late callback
// can still carry safely), or nullptr once it has ended.
PrintJob* liveOf(unsigned id) {
    for (const auto& j : livePrints())
        if (j->job->id() == id)
            return j.get();
    return nullptr;
}

// The finishing (reading the printed text for the outline, redrawing every
// page, writing the file) on a worker; the end comes back to the main thread.
void finish(PrintJob* job) {
    platform::dispatch::global(platform::dispatch::QoS::UserInitiated,
                               [printed = job->printed, folder = job->folder, dest = job->dest,
                                title = job->title, options = job->options, headings = job->headings,
                                family = PdfFinish::stampFontFamily(), exportJob = job->job] {
                                   auto going = [exportJob](double done) {
                                       exportJob->progress(done);
                                       return !exportJob->cancelled();
                                   };
                                   std::optional<std::string> bytes =
                                       PdfFinish::make(printed, title, options, headings, family, going);
                                   removeTemporary(folder);
                                   ExportEnd end = ExportEnd::Failed;
                                   if (exportJob->cancelled())
                                       end = ExportEnd::Cancelled;
                                   else if (bytes)
                                       end = Destination::replace(dest, *bytes);
                                   platform::dispatch::main([id = exportJob->id(), end] {
                                       if (PrintJob* live = liveOf(id))
                                           ended(live, end);
                                   });
                               });
}

void onFailed(WebKitPrintOperation*, GError*, gpointer data) {
    static_cast<PrintJob*>(data)->failed = true;
}

void onFinished(WebKitPrintOperation* operation, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    g_signal_handlers_disconnect_by_data(operation, data);
    busy::release(G_OBJECT(operation));
    if (!isLive(job))
        return;
    job->engineDone = true;
    if (auto w = job->win.lock()) {
        endPrint(*w);
        holdWindow(*w, false, job->hadFocus);
    }
    if (job->failed || job->job->cancelled()) {
        removeTemporary(job->folder);
        ended(job, job->job->cancelled() ? ExportEnd::Cancelled : ExportEnd::NotDrawn);
        return;
    }
    finish(job);
}

// The sheet as GTK's paper, exact to the point.
std::unique_ptr<GtkPaperSize, void (*)(GtkPaperSize*)> paperSize(const Paper& paper) {
    return {gtk_paper_size_new_custom("noravi-export", "noravi", paper.width, paper.height, GTK_UNIT_POINTS),
            gtk_paper_size_free};
}

platform::GRef<GtkPageSetup> pageSetupFor(const Paper& paper) {
    auto setup = platform::GRef<GtkPageSetup>::adopt(gtk_page_setup_new());
    gtk_page_setup_set_paper_size(setup.get(), paperSize(paper).get());
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup.get(), kMarginTop, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup.get(), kMarginBottom, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup.get(), kMarginSide, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup.get(), kMarginSide, GTK_UNIT_POINTS);
    return setup;
}

platform::GRef<GtkPrintSettings> printSettingsFor(const Paper& paper, const std::string& file) {
    auto settings = platform::GRef<GtkPrintSettings>::adopt(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), filePrinterName());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    platform::GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_settings_set_paper_size(settings.get(), paperSize(paper).get());
    gtk_print_settings_set_orientation(settings.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    return settings;
}

}  // namespace

Paper paperOf(const std::string& paper) {
    if (paper == "letter")
        return {612, 792};
    return {595.28, 841.89};
}

std::size_t running() {
    return livePrints().size();
}

void start(const PageAnswer& answer, const std::weak_ptr<DocWin>& win, const ExportOptions& options,
           const std::string& fallbackTitle, const std::string& dest, std::shared_ptr<ExportJobs::Job> exportJob,
           std::function<void(ExportEnd)> done) {
    auto w = win.lock();
    if (!w) {
        done(ExportEnd::Failed);
        return;
    }
    std::optional<PdfOutline::PrintAnswer> printed;
    if (answer.value)
        printed = PdfOutline::readPrintAnswer(*answer.value);
    if (!printed || exportJob->cancelled()) {
        endPrint(*w);
        done(printed ? ExportEnd::Cancelled : ExportEnd::NotPrepared);
        return;
    }
    std::optional<std::string> folder = PrintFolder::make(g_get_tmp_dir());
    if (!folder) {
        endPrint(*w);
        done(ExportEnd::Failed);
        return;
    }
    auto job = std::make_unique<PrintJob>();
    job->win = win;
    job->folder = std::move(*folder);
    job->printed = job->folder + "/print.pdf";
    job->dest = dest;
    job->title = printed->title ? *printed->title : fallbackTitle;
    job->headings = std::move(printed->headings);
    job->options = options;
    job->job = exportJob;
    job->done = std::move(done);

    const Paper paper = paperOf(options.paper);
    job->operation = platform::GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(w->web()));
    WebKitPrintOperation* op = job->operation.get();
    webkit_print_operation_set_page_setup(op, pageSetupFor(paper).get());
    webkit_print_operation_set_print_settings(op, printSettingsFor(paper, job->printed).get());
    g_signal_connect(op, "failed", G_CALLBACK(onFailed), job.get());
    g_signal_connect(op, "finished", G_CALLBACK(onFinished), job.get());
    job->hadFocus = hasWindowFocus(GTK_WIDGET(w->web()));
    holdWindow(*w, true);
    busy::track(G_OBJECT(op));
    // Called off while the engine prints: the temporary file goes now (the
    // program is quitting and may not see the print end); whatever the
    // engine still writes lands nowhere.
    ExportJobs::onCancel(*exportJob, [id = exportJob->id()] {
        if (PrintJob* live = liveOf(id); live && !live->engineDone)
            removeTemporary(live->folder);
    });
    livePrints().push_back(std::move(job));
    webkit_print_operation_print(op);
}

}  // namespace PdfExport
