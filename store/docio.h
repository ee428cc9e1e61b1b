// Document files: the text codec, reading for the page, stamps, and saving.
//
// The codec reads UTF-8, UTF-16 and five legacy encodings but writes UTF-8
// only; a document read in another encoding is read-only until converted.
// Reads and writes of one file are coordinated inside this process (a reader
// never sees a half-replaced file); saves run one at a time on saveQueue().
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::dispatch {
class SerialQueue;
}

namespace DocIO {

// ---- Codec -----------------------------------------------------------------

// A decoded document.
struct Text {
    std::string text;  // with every line end turned into "\n"
    std::string enc;   // "UTF-8", "UTF-16", "GB18030", "Big5", "Shift JIS", "EUC-KR", "Windows Latin 1"
    bool bom = false;  // a byte-order mark was stripped
    std::string eol = "\n";  // prevailing line ending: "\n", "\r\n" or "\r"
    bool utf8 = false;       // read as UTF-8, so it may be written back
};

enum class Encoding { UTF8, UTF16LE, UTF16BE, GB18030, Big5, ShiftJIS, EUCKR, Windows1252, ISOLatin1, MacRoman };

// The display name of an encoding ("GB18030", "Shift JIS", "Windows Latin 1", ...).
std::string encodingName(Encoding e);

// Bytes to text by the first rule that works (byte-order mark, UTF-16 by zero
// bytes, UTF-8, detection among the legacy encodings, plain attempts), or
// nothing when no rule can turn the bytes into text: bytes holding a zero are
// UTF-16 or not text. Never throws.
std::optional<Text> decode(std::string_view bytes);

struct EOLResult {
    std::string text;  // line ends normalised to "\n"
    std::string eol;   // "\n", "\r\n" or "\r"
};
EOLResult detectEOL(std::string_view text);
// The same, moving text in (no copy when it holds no CR).
EOLResult detectEOL(std::string&& text);

// Text to UTF-8 bytes: with eol present and not "\n", CRLF first becomes LF
// and every LF becomes eol; with bom, EF BB BF in front. Never fails.
std::string encode(std::string_view text, const std::optional<std::string>& eol, bool bom);

// ---- Coordination ----------------------------------------------------------

// Runs body while holding the in-process read (shared) or write (exclusive)
// lock of the file at path (by its canonical path). body gets the path to use.
void coordinateReading(const std::string& path, const std::function<void(const std::string&)>& body);
void coordinateWriting(const std::string& path, const std::function<void(const std::string&)>& body);

// ---- Reading ----------------------------------------------------------------

// The largest document opened for editing. Above it the page holds more than
// the machine can type into smoothly (and several times its size in memory
// across the program and its web process), so a larger file is refused with
// a notice before any of it is read.
inline constexpr std::uint64_t kMaxDocumentBytes = 128ull * 1000 * 1000;

// The whole file at path (a regular file only), or nothing on any error. The
// body of the coordinated reads; callers with their own coordination run it
// inside coordinateReading.
std::optional<std::string> readAccessor(const std::string& path);

// The file's bytes read under coordination, or nothing (also for a file of
// more than maxBytes, which is not read).
std::optional<std::string> readCoordinated(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// The page's "read" reply for the document at path: {"error","detail",
// "missing"}, {"downloading"}, {"error","detail","stamp"}, {"error","detail",
// "tooLarge","size","stamp"} for a file over kMaxDocumentBytes (not read), or
// the text with "mtime","stamp","eol","bom","enc" and maybe "readonly".
nlohmann::json readForPage(const std::string& path);

// Whether the path is a cloud placeholder that is not downloaded yet.
bool needsDownload(const std::string& path);
// Asks the cloud provider to fetch it; failures are ignored.
void startDownload(const std::string& path);

// File stamps: {"m": seconds since 1970, "s": size} of the file a write would
// replace; nothing when its attributes cannot be read.
std::optional<nlohmann::json> stamp(const std::string& path);
double stampMTime(const std::string& path);
// Absent (or JSON null) equals only absent; else times within 0.0005 s and
// equal integer sizes.
bool stampsEqual(const std::optional<nlohmann::json>& a, const std::optional<nlohmann::json>& b);
nlohmann::json stampValue(const std::optional<nlohmann::json>& s);

// A base64 reference to the file that still finds it after it was moved, or
// nothing when it cannot be made.
std::optional<std::string> bookmarkBase64(const std::string& path);
// The file's path now, or nothing (strict base64; a malformed mark is nothing).
// Callers refuse a location in the trash themselves where they must.
std::optional<std::string> resolveBookmarkBase64(std::string_view base64);

// Where the document that was at `path` went, found through its mark: a
// Markdown file at another path, outside the trash. Nothing when the mark
// finds no such file (the document was removed, or did not move).
std::optional<std::string> movedDocument(const std::optional<std::string>& mark, const std::string& path);

// ---- Writing ----------------------------------------------------------------

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// Cocoa-domain codes used for write failures.
enum CocoaCode : long {
    kFileNoSuchFileError = 4,
    kFileReadNoPermissionError = 257,
    kFileWriteUnknownError = 512,
    kFileWriteNoPermissionError = 513,
    kFileWriteOutOfSpaceError = 640,
    kFileWriteVolumeReadOnlyError = 642,
};

// A failed write: a domain and code, an optional underlying POSIX error, and
// the system's own description.
struct Error {
    std::string domain;
    long code = 0;
    std::optional<long> underlyingPOSIX;
    std::string description;
};

// The path a write must replace: the final target behind symbolic links
// (Paths::canonical) when path is a link, else path itself.
std::string writeTarget(const std::string& path);

// Extended attributes of the file at path (links followed); empty on failure.
std::map<std::string, std::string> readXattrs(const std::string& path);

// Overwrites the file's content in place (for a file with other hard links,
// which an atomic replacement would part from them). Nothing is cut before
// the new bytes are known to fit: the room for a longer text is taken first,
// and when the write fails all the same the old bytes and times are put back.
// Fails with Cocoa 513 when it cannot be opened for updating.
std::optional<Error> writeInPlace(std::string_view bytes, const std::string& path);

// Saves bytes as the document at path: the file behind links, in place when it
// has other hard links, else atomically; permissions and extended attributes
// are put back. Nothing on success, else the error.
std::optional<Error> write(std::string_view bytes, const std::string& path);

bool isPermissionError(const Error& e);

// A short text for a failed save of path, in the interface language.
std::string writeErrorMessage(const Error& e, const std::string& path);

// Writes a rescue copy into <support>/unsaved/ ("<stem> <key8>.md"); its path
// when the copy was written and reads back equal, else nothing. It replaces
// `own`, the copy of an earlier rescue by the same caller; a copy found
// there that the caller did not make, holding other text, is first moved
// aside to a free numbered name ("<stem> <key8> 2.md").
std::optional<std::string> saveUnsavedCopy(std::string_view bytes, const std::string& path,
                                           const std::optional<std::string>& own = std::nullopt);
// Where the rescue copy of the document at path is kept (it may not exist).
std::string unsavedCopyPath(const std::string& path);
// The rescue copy of the document at path when it holds text the file does
// not: written after the file last was, and not the file's bytes. Nothing
// when there is no copy or the file has caught up with it.
std::optional<std::string> newerUnsavedCopy(const std::string& path);
// After bytes were saved to the document at path: removes its rescue copy
// once the copy's text is in the document, because the copy holds exactly
// those bytes, or because it is `stale`, the copy of an earlier failed save
// whose text the saved one carries on. A copy that may hold words the
// document lacks stays. Run on the save queue, where copies are written.
void dropUnsavedCopy(const std::string& path, std::string_view bytes, const std::optional<std::string>& stale);

// The serial queue "oq.save" on which every document save runs.
platform::dispatch::SerialQueue& saveQueue();

}  // namespace DocIO
