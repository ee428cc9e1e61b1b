// How an export run ended. Only a file written counts as success; the other
// ends say what kept the file from being made, for the one alert.
#pragma once

enum class ExportEnd {
    Written,       // the destination holds the new file
    Failed,        // the page gave nothing usable, or the file could not be written
    NotDrawn,      // the web engine could not draw the document
    NotKept,       // the Markdown file at the destination could not be kept in its history first
    OpenDocument,  // the destination is a document open in the program
    Cancelled,     // called off (the program quits); nothing to say
};
