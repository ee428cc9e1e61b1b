// Diagnostic lines on standard output ("JSERR ...", "JS: ...", "FRAME ...",
// "nav fail ...", "DOCX failed: ..."). Each line is written whole and flushed
// at once, so a crash or a test reading stdout never misses one. A line break
// inside the text is written as "\n" (and "\r"), so one call is one line.
#pragma once

#include <string_view>

namespace platform::diag {

void line(std::string_view text);

}  // namespace platform::diag
