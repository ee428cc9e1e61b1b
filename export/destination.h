// The destination of an export: never a document the program has open, and
// never replaced without a way back. Free functions over paths.
#pragma once

#include "export/export_end.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Destination {

// The document among `documents` that dest names: the same path (links
// followed, as the program compares documents), or the same file under
// another name. An export there would replace the text being written.
std::optional<std::string> openDocumentAt(const std::string& dest, const std::vector<std::string>& documents);

// Replaces dest with bytes, on any thread but the main one (the history
// write waits for the history queue). A Markdown file at dest is a document
// like any other: its text goes into its history first, and when that
// fails, dest is left as it was (NotKept). Written, or NotWritten with the
// errno when the file could not be written (dest is then untouched).
ExportEnd replace(const std::string& dest, std::string_view bytes);

}  // namespace Destination
