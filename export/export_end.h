// How an export run ended. Only a file written counts as success; the other
// ends say what kept the file from being made, for the one alert. A file
// that could not be written carries the system's reason (an errno), so the
// alert can say that the disk is full rather than blame the folder.
#pragma once

struct ExportEnd {
    enum Kind {
        Written,       // the destination holds the new file
        Failed,        // the file could not be made
        NotPrepared,   // the page gave nothing usable to write
        NotWritten,    // the file could not be written; `error` says why
        NotDrawn,      // the web engine could not draw the document
        NotKept,       // the Markdown file at the destination could not be kept in its history first
        OpenDocument,  // the destination is a document open in the program
        Cancelled,     // called off (the program quits, or the writer chose not to go on); nothing to say
    };

    constexpr ExportEnd(Kind k, int why = 0) : kind(k), error(why) {}  // NOLINT: an end is its kind
    constexpr bool operator==(Kind k) const { return kind == k; }
    constexpr bool operator==(const ExportEnd&) const = default;

    Kind kind;
    int error = 0;  // an errno, for NotWritten
};
