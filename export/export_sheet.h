// The export options sheet: a small modal window over the document window
// with the kind's header, the options that kind has, and Cancel and Export.
// Its window carries the actions "sheet.cancel" and "sheet.export"; Escape
// cancels and Return exports.
#pragma once

#include "export/export_options.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace ExportSheet {

// Shows the sheet for kind, editing *options in place. done runs once, with
// true for Export and false for Cancel or closing the window, and the sheet
// is gone right after.
GtkWindow* show(const std::string& kind, GtkWindow* parent, std::shared_ptr<ExportOptions> options,
                std::function<void(bool exported)> done);

}  // namespace ExportSheet
