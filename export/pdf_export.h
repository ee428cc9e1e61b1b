// The PDF road of an export. The document window's page hands over its text;
// a web view of the export's own, never shown, with a web process of its
// own, lays the document out a part at a time (the print page) and the web
// engine prints each part into a private temporary folder without any
// dialog; each printed part is read on a worker (where its headings, links
// and link targets stand) while the next one prints, and once all are in,
// the parts are joined into one file with header, page numbers, links,
// outline, Title and Creator, which replaces the destination. The editor and
// its window stay free throughout; the export shows its progress and can be
// called off, which ends its view and leaves nothing behind.
#pragma once

#include "export/export_end.h"
#include "export/export_jobs.h"
#include "export/export_options.h"

#include <functional>
#include <memory>
#include <string>

class DocWin;

namespace PdfExport {

// The sheet's size in points: US Letter for "letter", A4 for anything else.
struct Paper {
    double width;
    double height;
};
Paper paperOf(const std::string& paper);

// Asks win's page for the text and prints it; returns at once. done gets the
// end exactly once, on the main thread. The temporary files never outlive
// the run (nor a call-off of the job). fallbackTitle names the document when
// its text gives no title.
void run(const std::weak_ptr<DocWin>& win, const ExportOptions& options, const std::string& fallbackTitle,
         const std::string& dest, std::shared_ptr<ExportJobs::Job> job, std::function<void(ExportEnd)> done);

// PDF exports still running (printing or being finished).
std::size_t running();

}  // namespace PdfExport
