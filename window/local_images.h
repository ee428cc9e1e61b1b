// Local pictures: their MIME types, reading them whole, storing new ones in
// the "assets" folder beside a document, and putting permitted pictures into
// outgoing HTML as data URLs.
//
// Nothing here reports an error: what cannot be read, stored or inlined
// gives nothing or is left as it was. Only the functions that take a window
// are bound to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DocWin;

namespace LocalImages {

// Largest picture the "oq-img" scheme and "readImage" hand out (a file of
// exactly this size is served).
inline constexpr std::int64_t kServeLimit = 40000000;
// Limits for HTML put on the clipboard: one picture, and all of them together.
inline constexpr std::int64_t kClipPerImage = 3000000;
inline constexpr std::int64_t kClipTotal = 10000000;

// The picture MIME type of an extension (any case); "image/png" for anything
// unknown, and for no extension.
std::string imageMimeType(std::string_view ext);

// The size of the file at path (links followed), without reading it; nothing
// when it cannot be asked.
std::optional<std::int64_t> fileSize(const std::string& path);

// The whole content of a regular file, when it holds at most `limit` bytes.
// Opened without blocking, so a FIFO or device given a picture's name cannot
// hang the caller; anything but a regular file gives nothing.
std::optional<std::string> readPicture(const std::string& path,
                                       std::int64_t limit = INT64_MAX);

// ---- Picture assets ---------------------------------------------------------

// What storing an asset needs from its surroundings.
struct AssetEnv {
    // Whether the page may change this path (the window's write rule).
    std::function<bool(const std::string&)> mayWrite;
    // Seconds since 1970; the system clock when empty.
    std::function<double()> now;
    // Whether a name is taken (a file, folder or link, dangling ones too);
    // lstat when empty.
    std::function<bool(const std::string&)> exists;
};

// The file name a picture called `name` gets before any clash: the last
// path component, "/" and spaces as "-", ".." removed, no leading dots, a
// picture extension in lowercase (else "png") and a stem ("image" when empty).
struct AssetName {
    std::string stem;
    std::string ext;
};
AssetName cleanAssetName(std::string_view name);

// Stores bytes as a new file in "assets" beside docPath and answers
// "assets/<file name>", or nothing. The file is created exclusively: a name
// that was taken after it was checked is passed over for the next one, and a
// link under the chosen name is never followed.
std::optional<std::string> storeImageAsset(std::string_view bytes, std::string_view name,
                                           const std::string& docPath, const AssetEnv& env);

// ---- Inlining ---------------------------------------------------------------

// The file a picture reference names: the path of a "file://" or
// "oq-img://local/" URL, percent escapes decoded; nothing for any other
// reference (web addresses, data URLs).
std::optional<std::string> localPicturePath(std::string_view src);

// The local files the <img> elements of an HTML text name, in order.
std::vector<std::string> localPictures(std::string_view html);

// Rewrites the src of every <img> element that names a local picture
// `allowed` permits into a data URL, within a per-picture and a total byte
// limit. A picture that does not fit is skipped, not the rest. Only real
// picture elements count: a code sample that shows an <img> tag, a comment
// or a script is text and stays as it was.
std::string inlineLocalImagesAllowed(std::string_view html, std::int64_t perImage, std::int64_t total,
                                     const std::function<bool(const std::string&)>& allowed);

// The same, with the pictures the window may serve.
std::string inlineLocalImages(std::string_view html, const DocWin& win, std::int64_t perImage,
                              std::int64_t total);

// For a file that goes out of the program: every permitted picture is
// inlined however large, and a local picture that is not (missing, not
// permitted, unreadable) gives way to its alt text, so the file names no
// place on this computer.
std::string inlineForExport(std::string_view html, const std::function<bool(const std::string&)>& allowed);

}  // namespace LocalImages
