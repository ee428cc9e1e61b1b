// The PDF road of an export: the page enters its print layout, the web
// engine prints the document window's own web view into a private temporary
// file without any dialog, and the finished file (header, page numbers,
// outline, Title and Creator) replaces the destination. While the engine
// prints, the window can be neither closed nor typed into, and the program
// counts as busy; the finishing runs on a worker, with the window free.
#pragma once

#include "export/export_end.h"
#include "export/export_jobs.h"
#include "export/export_options.h"
#include "web/page_call.h"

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

// Takes the page's answer to "oq.preparePrint(o)" and prints win's web view;
// returns at once. done gets the end exactly once, on the main thread. The
// page is sent "endprint" on every road, and the temporary file never
// outlives the run (nor a call-off of the job). fallbackTitle names the
// document when the page gives no title.
void start(const PageAnswer& answer, const std::weak_ptr<DocWin>& win, const ExportOptions& options,
           const std::string& fallbackTitle, const std::string& dest, std::shared_ptr<ExportJobs::Job> job,
           std::function<void(ExportEnd)> done);

// PDF exports still running (printing or being finished).
std::size_t running();

}  // namespace PdfExport
