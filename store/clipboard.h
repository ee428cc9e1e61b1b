// Marks on text the program copies, so that a later paste can tell the
// writer's own words from text that came from elsewhere.
//
// Beside the plain text, an own copy carries the fingerprint of that text
// under a private type and, optionally, extra data from the page under a
// second one. For 0.8 s after an own copy, delayed passes put the marks back
// when another writer (a clipboard manager, say) replaced the contents with
// the same text but without them; any later write of the program, and an
// explicit forget, end those passes through the copy generation.
//
// Main thread only. Reading the clipboard is asynchronous, so the queries
// answer through callbacks.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Clock;
}

namespace FS {

// The type names the page knows ("pasteType").
inline constexpr const char* internalPasteboardType = "page.noravi.internal";
inline constexpr const char* extPasteboardType = "page.noravi.ext";
// The MIME types that carry them on the system clipboard.
inline constexpr const char* internalMimeType = "application/x-page.noravi.internal";
inline constexpr const char* extMimeType = "application/x-page.noravi.ext";

// 64 lowercase hex digits: SHA-256 of the text with "\r\n" as "\n", no-break
// spaces as spaces, and surrounding whitespace and newlines trimmed.
std::string clipFingerprint(std::string_view text);

// Counts the program's own clipboard writes (and forgets); a pending pass
// whose generation is no longer current does nothing.
std::uint64_t copyGeneration();
// For every other own write (the web view's copy and cut, "copyPath") and for
// "clipForget": starts a new generation and answers it.
std::uint64_t bumpCopyGeneration();

// The "clipWrite" command: text, HTML when given, and with own the marks
// (ext only with own), followed by the re-marking passes.
void clipWrite(const std::string& text, const std::optional<std::string>& html, bool own,
               const std::optional<std::string>& ext);

// One re-marking pass.
void tagOwnCopy(std::uint64_t generation, const std::string& fingerprint,
                const std::optional<std::string>& ext);

// The "setClipboard" command: plain text marked as own, no passes.
void setClipboard(const std::string& text);

// Whether the clipboard holds the program's own copy.
void clipboardIsOwn(std::function<void(bool)> done);
// The extra data of the program's own copy (a JSON object or array), or null.
void clipboardExt(std::function<void(nlohmann::json)> done);
// Both at once, from one read.
void clipInfo(std::function<void(bool own, nlohmann::json ext)> done);

// The clock that times the passes; nullptr restores the system clock. For
// tests.
void setClipboardClock(platform::Clock* clock);

}  // namespace FS
