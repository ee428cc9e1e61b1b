// Export of the current document: the options sheet, the save panel, and the
// run that has the page render the document and writes the file. Every run
// ends in one outcome: success shows nothing, failure shows one alert that
// says why.
//
// One Exporter serves the whole program. The flow runs on the main thread;
// the encoding, finishing and writing of the file run on workers, with the
// window free meanwhile. Callbacks hold the Exporter and the window weakly,
// so a flow whose window or Exporter went away ends silently.
#pragma once

#include "export/export_end.h"
#include "export/export_options.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class DocWin;

class Exporter : public std::enable_shared_from_this<Exporter> {
public:
    explicit Exporter(AppDelegate& app);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // The kinds this program can produce ("pdf", "docx", "html", "png"), and
    // whether kind is one of them.
    static const std::vector<std::string>& kinds();
    static bool handles(const std::string& kind);

    // Shows the options sheet for kind on win's window. Does nothing for a
    // kind it does not handle, while a sheet is up, or while any modal window
    // of the program is.
    void present(const std::string& kind, DocWin& win);
    // The options sheet now up, or nullptr. At most one exists at a time.
    GtkWindow* sheet() const { return sheet_; }

    // What the save panel is asked: the file type by kind, the offered name,
    // and the folder to start in when the document has one.
    struct SaveRequest {
        std::string kind;
        std::string name;
        std::optional<std::string> folder;
        GtkWindow* parent = nullptr;
    };
    using SaveAnswer = std::function<void(std::optional<std::string> path)>;
    // Asks for the destination; the real one is the desktop's save panel.
    // Tests answer it themselves.
    std::function<void(const SaveRequest&, SaveAnswer)> savePanel;

    // The document's file name without its last extension, as the desktop
    // shows it (always UTF-8), or "Untitled".
    static std::string baseName(const DocWin& win);
    static SaveRequest saveRequest(const std::string& kind, const DocWin& win);

    // Produces the file of kind at dest from win's page with the options;
    // returns at once. A failure shows the alert on win's window. A dest
    // that is a document open in the program is refused at once.
    static void run(const std::string& dest, const std::weak_ptr<Exporter>& exporter,
                    const std::weak_ptr<DocWin>& win, const std::string& kind, const ExportOptions& options);

    // The failure alert for kind and how it ended, on parent when given;
    // `name` is the destination's file name.
    static void showFailure(const std::string& kind, GtkWindow* parent, ExportEnd end = ExportEnd::Failed,
                            const std::string& name = {});
    // Its text.
    static std::string failureText(const std::string& kind, ExportEnd end, const std::string& name);

    // Exports still running (any kind).
    static std::size_t running();
    // Calls then once no export runs; exports still running after `limit`
    // seconds are called off (their temporary files removed) first.
    static void finishRunning(double limit, std::function<void()> then);

private:
    void sheetEnded(bool confirmed, const std::string& kind, const std::weak_ptr<DocWin>& win,
                    const ExportOptions& options);

    // The documents open in the program's windows.
    std::vector<std::string> openDocuments() const;

    AppDelegate& app_;
    GtkWindow* sheet_ = nullptr;
};

// Runs the desktop's save panel for an export.
void runExportSavePanel(const Exporter::SaveRequest& request, Exporter::SaveAnswer answer);
