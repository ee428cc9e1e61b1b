#include "export/pdf_export.h"

#include "export/destination.h"
#include "export/pdf_finish.h"
#include "export/pdf_outline.h"
#include "export/print_folder.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"
#include "web/js_encode.h"
#include "web/page_call.h"
#include "web/web_context.h"
#include "window/doc_win.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace PdfExport {

namespace {

// The print margins in points: the print layout is made for this column
// (64 pt at either side).
constexpr double kMarginTop = 62;
constexpr double kMarginBottom = 62;
constexpr double kMarginSide = 64;

// The share of the progress bar the printing takes; reading the parts
// goes on beside it, and the joining takes the rest.
constexpr double kPrintShare = 0.8;

constexpr const char* kPrintPage = "noravi-app://app/print.html";

struct PrintRun {
    unsigned id = 0;  // the export's: what late callbacks know the run by
    std::weak_ptr<DocWin> win;
    std::shared_ptr<ExportJobs::Job> job;
    platform::GRef<WebKitWebView> view;
    platform::GRef<WebKitPrintOperation> operation;
    std::string folder;  // private temporary folder
    std::string dest;
    std::string fallbackTitle;
    std::string family;
    ExportOptions options;
    std::function<void(ExportEnd)> done;
    std::string text;    // the piece of text on its way to the print page
    nlohmann::json env;  // what the print page renders the text with
    long long textId = 0;  // what the editor's page knows the text by
    int pieces = 1;        // of the text
    int piecesSent = 0;
    int parts = 0;
    int next = 0;        // the part being printed
    PdfFinish::Part printing;
    bool failed = false;
    // Used on the finishing queue only, one part after the other.
    std::shared_ptr<PdfFinish::Book> book;
};

// Each run from its start until its end; the list keeps it alive meanwhile.
std::vector<std::unique_ptr<PrintRun>>& liveRuns() {
    static std::vector<std::unique_ptr<PrintRun>> runs;
    return runs;
}

PrintRun* runOf(unsigned id) {
    for (const auto& r : liveRuns())
        if (r->id == id)
            return r.get();
    return nullptr;
}

gpointer tokenOf(unsigned id) {
    return GUINT_TO_POINTER(id);
}

// Parts are read, and the file joined and written, one after the other.
platform::dispatch::SerialQueue& finishingQueue() {
    return platform::dispatch::serialQueue("oq.export-pdf");
}

// The private folder goes whole, with whatever the print system left in it
// besides the printed files: a folder that is not empty would stay.
void removeTemporary(const std::string& folder) {
    if (folder.empty())
        return;
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            platform::GCharPtr path(g_build_filename(folder.c_str(), name, nullptr));
            g_remove(path.get());
        }
        g_dir_close(dir);
    }
    g_rmdir(folder.c_str());
}

// Ends the run once: its view and its web process go, its files go unless
// the finishing still reads them (it removes them itself), then its end is
// told.
void finish(unsigned id, ExportEnd end, bool removeFiles = true) {
    auto& runs = liveRuns();
    auto it = std::find_if(runs.begin(), runs.end(), [id](const auto& r) { return r->id == id; });
    if (it == runs.end())
        return;
    std::unique_ptr<PrintRun> run = std::move(*it);
    runs.erase(it);
    if (run->view) {
        g_signal_handlers_disconnect_by_data(run->view.get(), tokenOf(id));
        if (run->operation)
            g_signal_handlers_disconnect_by_data(run->operation.get(), tokenOf(id));
        if (auto w = run->win.lock())
            w->lendPictures(run->view.get(), false);
        webkit_web_view_terminate_web_process(run->view.get());
    }
    if (removeFiles)
        removeTemporary(run->folder);
    run->done(end);
}

void endOnMain(unsigned id, ExportEnd end, bool removeFiles = true) {
    platform::dispatch::main([id, end, removeFiles] { finish(id, end, removeFiles); });
}

std::uint32_t inkOf(const nlohmann::json& v) {
    std::uint32_t ink = 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::from_chars(s.data(), s.data() + s.size(), ink, 16);
    }
    return ink;
}

std::string stringOf(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What the print page says of a part it laid out.
std::optional<PdfFinish::Part> partOf(const nlohmann::json& answer, std::string file) {
    if (!answer.is_object())
        return std::nullopt;
    PdfFinish::Part part;
    part.file = std::move(file);
    if (auto printed = PdfOutline::readPrintAnswer(answer))
        part.headings = std::move(printed->headings);
    if (auto links = answer.find("links"); links != answer.end() && links->is_array())
        for (const auto& l : *links)
            if (l.is_object())
                part.links.push_back({inkOf(l.value("ink", nlohmann::json())), stringOf(l, "href")});
    if (auto targets = answer.find("targets"); targets != answer.end() && targets->is_array())
        for (const auto& t : *targets)
            if (t.is_object())
                part.targets.push_back({inkOf(t.value("ink", nlohmann::json())), stringOf(t, "id")});
    return part;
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

// The name GTK gives its print-to-file printer, in the language it uses.
const char* filePrinterName() {
    return g_dgettext("gtk40", "Print to File");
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

void printPart(unsigned id);

// Why a run could not go on, for the diagnostics.
void trace(const std::string& what) {
    platform::diag::line("PDF export: " + what);
}


// The finishing, after the last part: the joined file replaces the
// destination, the temporary folder goes, and the end comes back.
void joinParts(PrintRun& run) {
    finishingQueue().async([id = run.id, book = run.book, job = run.job, dest = run.dest, folder = run.folder] {
        ExportEnd end = ExportEnd::Cancelled;
        if (!job->cancelled()) {
            std::optional<std::string> bytes = book->finish([job](double done) {
                job->progress(kPrintShare + (1 - kPrintShare) * done);
                return !job->cancelled();
            });
            if (job->cancelled())
                end = ExportEnd::Cancelled;
            else if (bytes)
                end = Destination::replace(dest, *bytes);
            else
                trace("the printed parts could not be joined");
            if (!bytes && !job->cancelled())
                end = ExportEnd::NotDrawn;
        }
        removeTemporary(folder);
        endOnMain(id, end, false);
    });
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer token) {
    trace(std::string("the print failed: ") + (error && error->message ? error->message : ""));
    if (PrintRun* run = runOf(GPOINTER_TO_UINT(token)))
        run->failed = true;
}

void onPrinted(WebKitPrintOperation* operation, gpointer token) {
    const unsigned id = GPOINTER_TO_UINT(token);
    g_signal_handlers_disconnect_by_data(operation, token);
    PrintRun* run = runOf(id);
    if (!run)
        return;
    run->operation.reset();
    if (run->failed || run->job->cancelled())
        return finish(id, run->job->cancelled() ? ExportEnd::Cancelled : ExportEnd::NotDrawn);
    // The printed part is read on the finishing queue while the next one
    // prints.
    finishingQueue().async([id, book = run->book, job = run->job, part = std::move(run->printing)] {
        if (job->cancelled())
            return;
        if (!book->add(part, [job](double) { return !job->cancelled(); }) && !job->cancelled()) {
            trace("a printed part could not be read");
            endOnMain(id, ExportEnd::NotDrawn);
        }
    });
    run->job->progress(kPrintShare * (run->next + 1) / run->parts);
    run->next += 1;
    if (run->next < run->parts)
        return printPart(id);
    joinParts(*run);
}

void printLaidOut(unsigned id, const PageAnswer& answer) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    const std::string file = run->folder + "/part-" + std::to_string(run->next) + ".pdf";
    std::optional<PdfFinish::Part> part;
    if (answer.value)
        part = partOf(*answer.value, file);
    if (!part) {
        trace("the print page could not lay out a part: " + answer.error);
        return finish(id, ExportEnd::NotDrawn);
    }
    run->printing = std::move(*part);
    const Paper paper = paperOf(run->options.paper);
    run->operation = platform::GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(run->view.get()));
    WebKitPrintOperation* op = run->operation.get();
    webkit_print_operation_set_page_setup(op, pageSetupFor(paper).get());
    webkit_print_operation_set_print_settings(op, printSettingsFor(paper, file).get());
    g_signal_connect(op, "failed", G_CALLBACK(onPrintFailed), tokenOf(id));
    g_signal_connect(op, "finished", G_CALLBACK(onPrinted), tokenOf(id));
    webkit_print_operation_print(op);
}

// Has the print page lay out the next part.
void printPart(unsigned id) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    callPageFunction(run->view.get(), "return await printer.part(i)", {{"i", run->next}},
                     [id](PageAnswer answer) { printLaidOut(id, answer); });
}

void planned(unsigned id, const PageAnswer& answer) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    const auto& a = answer.value;
    if (!a || !a->is_object() || !a->contains("parts") || !(*a)["parts"].is_number_integer() ||
        (*a)["parts"].get<int>() < 1) {
        trace("the print page could not take the text: " + answer.error);
        return finish(id, ExportEnd::NotDrawn);
    }
    run->parts = (*a)["parts"].get<int>();
    std::string title = stringOf(*a, "title");
    run->book = std::make_shared<PdfFinish::Book>(title.empty() ? run->fallbackTitle : title, run->options,
                                                  run->family);
    printPart(id);
}

struct TextCall {
    unsigned id;
};

void onPlanAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TextCall> call(static_cast<TextCall*>(data));
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    PageAnswer answer;
    if (value)
        answer.value = jsonOfValue(value.get());
    else if (error)
        answer.error = error.message() ? error.message() : "";
    planned(call->id, answer);
}

// Finishes a call into a page whose answer only tells it went well.
bool callWentWell(GObject* source, GAsyncResult* result) {
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value && error)
        trace(std::string("the print page did not take the text: ") + (error.message() ? error.message() : ""));
    return static_cast<bool>(value);
}

// The whole text is with the print page: it cuts it into parts.
void planText(unsigned id) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    const std::string script = "const o = " + jsonText(run->options.toJson()) + ";\nconst env = " +
                               jsonText(run->env) + ";\nreturn printer.plan(null, o, env);";
    webkit_web_view_call_async_javascript_function(run->view.get(), script.c_str(),
                                                   static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                   nullptr, onPlanAnswered, new TextCall{id});
}

void askPiece(unsigned id);

void onPieceTaken(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TextCall> call(static_cast<TextCall*>(data));
    const bool taken = callWentWell(source, result);
    PrintRun* run = runOf(call->id);
    if (!run)
        return;
    if (!taken)
        return finish(call->id, ExportEnd::NotDrawn);
    if (run->piecesSent < run->pieces)
        return askPiece(call->id);
    planText(call->id);
}

// The piece of text in hand goes to the print page (as an argument of its
// own, never written into a script). A long text goes a piece at a time:
// each piece is converted on this thread as it passes, and a piece at a
// time keeps the window's main loop free for typing meanwhile.
void sendPiece(unsigned id) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    // A view that is never shown may not have run its module yet: it is
    // asked for here.
    static constexpr std::string_view kScript = "await import('./print_main.js');\nprinter.take(text);\nreturn true;";
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "text", g_variant_new_take_string(g_strdup(run->text.c_str())));
    std::string().swap(run->text);
    run->piecesSent += 1;
    webkit_web_view_call_async_javascript_function(run->view.get(), kScript.data(), static_cast<gssize>(kScript.size()),
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr,
                                                   onPieceTaken, new TextCall{id});
}

void onPieceAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TextCall> call(static_cast<TextCall*>(data));
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    PrintRun* run = runOf(call->id);
    if (!run)
        return;
    std::optional<nlohmann::json> answer = value ? messageOfValue(value.get()) : std::nullopt;
    if (!answer || !answer->is_object() || !(*answer)["text"].is_string()) {
        trace("the editor did not hand over the rest of the text");
        // As when it hands over none of it.
        return finish(call->id, ExportEnd::NotPrepared);
    }
    run->text = std::move((*answer)["text"].get_ref<std::string&>());
    sendPiece(call->id);
}

// Asks the editor's page for the next piece of the text it handed over.
void askPiece(unsigned id) {
    PrintRun* run = runOf(id);
    if (!run)
        return;
    auto w = run->win.lock();
    if (!w)
        return finish(id, ExportEnd::Failed);
    const std::string script =
        "return await oq.printText(" + std::to_string(run->textId) + ", " + std::to_string(run->piecesSent) + ");";
    webkit_web_view_call_async_javascript_function(w->web(), script.c_str(), static_cast<gssize>(script.size()),
                                                   nullptr, nullptr, nullptr, nullptr, onPieceAnswered,
                                                   new TextCall{id});
}

// The print page is loaded: the text goes over.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer token) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(onLoadChanged), token);
    sendPiece(GPOINTER_TO_UINT(token));
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer token) {
    trace(std::string("the print page did not load: ") + (error && error->message ? error->message : ""));
    finish(GPOINTER_TO_UINT(token), ExportEnd::NotDrawn);
    return TRUE;
}

void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer token) {
    trace(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the print view ran out of memory"
                                                             : "the print view's web process ended");
    finish(GPOINTER_TO_UINT(token), ExportEnd::NotDrawn);
}

// The page's text is in: the print view starts.
void begin(std::unique_ptr<PrintRun> run, std::string text, nlohmann::json env) {
    auto w = run->win.lock();
    if (!w)
        return run->done(ExportEnd::Failed);
    if (run->job->cancelled())
        return run->done(ExportEnd::Cancelled);
    // Named after this process, so that the next start can tell a killed
    // run's folder (the whole document in it) from a running one's.
    std::optional<std::string> folder = PrintFolder::make(g_get_tmp_dir());
    if (!folder)
        return run->done(ExportEnd::Failed);
    run->folder = std::move(*folder);
    run->text = std::move(text);
    run->env = std::move(env);
    // The program's own web context and page scheme, in a web process of
    // the view's own: the editor's process and the window's main loop stay
    // free while a long document is laid out and printed.
    auto content = platform::adoptGRef(webkit_user_content_manager_new());
    run->view = WebContext::newWebView(content.get());
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(run->view.get()), TRUE);
    w->lendPictures(run->view.get());
    const unsigned id = run->id;
    g_signal_connect(run->view.get(), "load-changed", G_CALLBACK(onLoadChanged), tokenOf(id));
    g_signal_connect(run->view.get(), "load-failed", G_CALLBACK(onLoadFailed), tokenOf(id));
    g_signal_connect(run->view.get(), "web-process-terminated", G_CALLBACK(onProcessEnded), tokenOf(id));
    // Called off: the view's web process ends at once (whatever part it lays
    // out or prints), the temporary folder goes, and the run ends; a part
    // being read or the file being joined stops at its next step.
    ExportJobs::onCancel(*run->job, [id] { finish(id, ExportEnd::Cancelled); });
    WebKitWebView* view = run->view.get();
    liveRuns().push_back(std::move(run));
    webkit_web_view_load_uri(view, kPrintPage);
}

void onTextAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PrintRun> run(static_cast<PrintRun*>(data));
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    // The text is taken as it is, never parsed as JSON on this thread.
    std::optional<nlohmann::json> answer = value ? messageOfValue(value.get()) : std::nullopt;
    if (!answer || !answer->is_object() || !(*answer)["text"].is_string())
        return run->done(ExportEnd::NotPrepared);
    std::string text = std::move((*answer)["text"].get_ref<std::string&>());
    nlohmann::json env = answer->value("env", nlohmann::json::object());
    if (!env.is_object())
        env = nlohmann::json::object();
    // A long text comes in pieces; the first is here.
    if (const auto& pieces = (*answer)["pieces"]; pieces.is_number_integer() && pieces.get<long long>() > 1) {
        const auto& textId = (*answer)["id"];
        if (!textId.is_number_integer() || pieces.get<long long>() > std::numeric_limits<int>::max())
            return run->done(ExportEnd::NotPrepared);
        run->pieces = static_cast<int>(pieces.get<long long>());
        run->textId = textId.get<long long>();
    }
    begin(std::move(run), std::move(text), std::move(env));
}

}  // namespace

Paper paperOf(const std::string& paper) {
    if (paper == "letter")
        return {612, 792};
    return {595.28, 841.89};
}

std::size_t running() {
    return liveRuns().size();
}

void run(const std::weak_ptr<DocWin>& win, const ExportOptions& options, const std::string& fallbackTitle,
         const std::string& dest, std::shared_ptr<ExportJobs::Job> job, std::function<void(ExportEnd)> done) {
    auto w = win.lock();
    if (!w) {
        done(ExportEnd::Failed);
        return;
    }
    auto run = std::make_unique<PrintRun>();
    run->id = job->id();
    run->win = win;
    run->job = std::move(job);
    run->dest = dest;
    run->fallbackTitle = fallbackTitle;
    run->family = PdfFinish::stampFontFamily();
    run->options = options;
    run->done = std::move(done);
    // The text is read once the keys typed before the export have reached
    // the page.
    const std::string script =
        "const o = " + jsonText(options.toJson()) + ";\nreturn await " + w->afterKeys("oq.preparePrint(o)") + ";";
    webkit_web_view_call_async_javascript_function(w->web(), script.c_str(), static_cast<gssize>(script.size()),
                                                   nullptr, nullptr, nullptr, nullptr, onTextAnswered,
                                                   run.release());
}

}  // namespace PdfExport
