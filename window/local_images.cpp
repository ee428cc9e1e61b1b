/*
 * Stores picture bytes beside a document, and puts local pictures into HTML as data URLs.
 * storeImageAsset cleans the wanted name and tries one candidate after another in the assets
 * folder until an exclusive create succeeds. For inlining, ImgTags::find gives the positions,
 * localPicturePath turns a src into a path, the caller's rule judges it and readPicture loads it
 * within the limits. inlinePictures joins the results with the untouched HTML between them. The
 * public functions around it differ in the limits, the rule and the fate of a picture that was not
 * inlined.
 */
#include "window/local_images.h"

#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/gobject_ptr.h"
#include "store/paths.h"
#include "window/access.h"
#include "window/doc_win.h"
#include "window/img_tags.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

namespace LocalImages {

namespace {

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

// The search goes on after the inserted text, so a replacement containing the searched text is not
// replaced again. from must not be empty: an empty text is found everywhere and the loop would not
// end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string intText(std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Looks at the link itself, not its target, so a dangling link counts as a name already taken.
bool lstatExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Candidate k of the name sequence: stem.ext, stem-t.ext, stem-t-1.ext, ...
std::string candidate(const AssetName& n, std::int64_t t, long k) {
    // t plays no part in the plain name, so storeImageAsset can ask for it before reading the
    // clock.
    if (k == 0)
        return n.stem + "." + n.ext;
    std::string s = n.stem + "-" + intText(t);
    if (k > 1)
        s += "-" + intText(k - 1);
    return s + "." + n.ext;
}

// Percent escapes decoded; nothing when the text does not decode to UTF-8
// without NUL.
std::optional<std::string> percentDecoded(const std::string& s) {
    platform::GCharPtr d(g_uri_unescape_string(s.c_str(), nullptr));
    if (!d || !g_utf8_validate(d.get(), -1, nullptr))
        return std::nullopt;
    return std::string(d.get());
}

std::string base64(std::string_view bytes) {
    platform::GCharPtr b(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return b ? std::string(b.get()) : std::string();
}

}  // namespace

// Whatever is not listed, an empty extension included, comes out as PNG. The callers here and in
// the scheme handler therefore test the extension against imageExtensions first.
std::string imageMimeType(std::string_view ext) {
    const std::string e = asciiLower(ext);
    if (e == "jpg" || e == "jpeg")
        return "image/jpeg";
    if (e == "gif")
        return "image/gif";
    if (e == "svg")
        return "image/svg+xml";
    if (e == "webp")
        return "image/webp";
    if (e == "heic")
        return "image/heic";
    if (e == "heif")
        return "image/heif";
    if (e == "tif" || e == "tiff")
        return "image/tiff";
    if (e == "bmp")
        return "image/bmp";
    return "image/png";
}

// Follows links and says nothing about the kind of file. The answer is a first estimate;
// readPicture measures again on the open descriptor.
std::optional<std::int64_t> fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> readPicture(const std::string& path, std::int64_t limit) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The test on the descriptor
    // then refuses whatever is not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // A file that grew past the limit while being read does not fit.
        if (static_cast<std::int64_t>(out.size()) + n > limit) {
            ::close(fd);
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // An empty file gives an empty string, which callers can tell from the nothing of a failure.
    return out;
}

// Traced on "/tmp/My..Pic 1.JPG": the last component is "My..Pic 1.JPG", the space becomes a
// hyphen, the double dot goes, and the stem is "MyPic-1" with the extension "jpg", provided
// imageExtensions lists it.
AssetName cleanAssetName(std::string_view name) {
    // The last component, as a path would name it: trailing slashes do not
    // make an empty name, and "/" alone stays "/" (and becomes "-").
    std::string s(name);
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    if (s != "/") {
        if (auto slash = s.rfind('/'); slash != std::string::npos)
            s = s.substr(slash + 1);
    }
    // A NUL would end the name early when the file is created, after the
    // extension was judged on the whole text.
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    replaceAll(s, "/", "-");
    replaceAll(s, " ", "-");
    // NULs have to be gone by now, since removing one later could bring two dots together. An even
    // run of dots vanishes and an odd one leaves a single dot: "a...b" becomes "a.b".
    for (std::size_t at = s.find(".."); at != std::string::npos; at = s.find(".."))
        s.erase(at, 2);
    // A name of nothing but dots has no first other character, and is erased whole.
    s.erase(0, s.find_first_not_of('.') == std::string::npos ? s.size() : s.find_first_not_of('.'));

    AssetName n;
    const auto dot = s.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : asciiLower(s.substr(dot + 1));
    // An extension that is not listed is dropped and replaced, not kept in the stem: "pic.xyz"
    // gives the stem "pic" and "png". The bytes are not looked at.
    n.ext = imageExtensions().count(ext) ? ext : "png";
    n.stem = dot == std::string::npos ? s : s.substr(0, dot);
    n.stem.erase(0, n.stem.find_first_not_of('.') == std::string::npos ? n.stem.size()
                                                                        : n.stem.find_first_not_of('.'));
    // Reached for an empty name or one made of dots alone.
    if (n.stem.empty())
        n.stem = "image";
    return n;
}

std::optional<std::string> storeImageAsset(std::string_view bytes, std::string_view name,
                                           const std::string& docPath, const AssetEnv& env) {
    // The rule is asked here for the document and again below for the picture's own path. A
    // missing rule refuses.
    if (!env.mayWrite || !env.mayWrite(docPath))
        return std::nullopt;
    const std::string dir = Paths::canonical(FS::parentPath(docPath)) + "/assets";
    const AssetName n = cleanAssetName(name);
    auto exists = [&](const std::string& p) { return env.exists ? env.exists(p) : lstatExists(p); };

    std::int64_t t = 0;
    bool haveTime = false;
    bool madeDir = false;
    for (long k = 0;; ++k) {
        // The clock is read once, when the plain name turns out to be taken, so later names share
        // one time. With t = 1700, "pic.png" is followed by "pic-1700.png" and "pic-1700-1.png".
        if (k == 1 && !haveTime) {
            t = static_cast<std::int64_t>(env.now ? env.now() : platform::systemClock().now());
            haveTime = true;
        }
        const std::string file = candidate(n, t, k);
        const std::string path = dir + "/" + file;
        // A cheap first test; the exclusive open below has the last word on whether the name is
        // free.
        if (exists(path))
            continue;
        if (!env.mayWrite(path))
            return std::nullopt;
        if (!madeDir) {
            g_mkdir_with_parents(dir.c_str(), 0777);  // a failure shows up as a failed write
            madeDir = true;
        }
        // Exclusive creation never replaces what appeared under this name
        // since the check above, and never follows a link (dangling or not).
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Another writer took the name after the test, so the next candidate is tried. Any other
        // failure, such as a folder that could not be made, ends the attempt.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::nullopt;
        const int err = platform::writeAll(fd, bytes);
        // Some file systems report a failed write only at close, so its result counts as much as
        // that of the write.
        const bool closed = ::close(fd) == 0;
        if (err != 0 || !closed) {
            ::unlink(path.c_str());  // ours alone: it was created just now
            return std::nullopt;
        }
        return "assets/" + file;
    }
}

std::optional<std::string> localPicturePath(std::string_view src) {
    std::string p;
    if (src.size() > 7 && asciiLower(src.substr(0, 7)) == "file://")
        p = std::string(src.substr(7));
    else if (src.size() > 15 && asciiLower(src.substr(0, 14)) == "oq-img://local" && src[14] == '/')
        p = std::string(src.substr(14));
    else
        return std::nullopt;
    // Text that does not decode is kept as written: "/100%.png" stays a usable file name here,
    // while ImgSchemeHandler::resolve refuses such a path.
    if (auto d = percentDecoded(p))
        p = *d;
    return p;
}

// No access rule is applied, and a picture used twice is listed twice.
std::vector<std::string> localPictures(std::string_view html) {
    std::vector<std::string> out;
    for (const ImgTags::Img& img : ImgTags::find(html))
        if (img.hasSrc)
            if (auto p = localPicturePath(img.src))
                out.push_back(std::move(*p));
    return out;
}

namespace {

// What becomes of a local picture that is not inlined.
enum class Unread { Keep, AltText };

std::string inlinePictures(std::string_view html, std::int64_t perImage, std::int64_t total,
                           const std::function<bool(const std::string&)>& allowed, Unread unread) {
    std::string out;
    out.reserve(html.size());
    // Everything before last is already in out, copied or replaced. A picture left alone does not
    // move it, so its tag is copied with the next stretch.
    std::size_t last = 0;
    std::int64_t used = 0;
    for (const ImgTags::Img& img : ImgTags::find(html)) {
        std::optional<std::string> p = img.hasSrc ? localPicturePath(img.src) : std::nullopt;
        // A picture with no src or one that is not local stays as it is in both modes, AltText
        // included.
        if (!p)
            continue;
        const std::string ext = lowercaseExtension(*p);
        std::optional<std::string> bytes;
        if (imageExtensions().count(ext) && allowed && allowed(*p)) {
            const std::string file = Paths::canonical(*p);
            // A size that cannot be read counts as 0 and passes the test below; readPicture then
            // decides.
            const std::int64_t size = fileSize(file).value_or(0);
            // Subtracting from total avoids the overflow that used + size could cause when total
            // is INT64_MAX. With total 10 and used 7, a picture of 4 bytes is passed over, but a
            // later one of 3 still fits.
            if (size <= perImage && size <= total - used)
                bytes = readPicture(file, std::min(perImage, total - used));
        }
        if (bytes) {
            // Counts the bytes of the file, not the base64 text, which is about a third longer.
            used += static_cast<std::int64_t>(bytes->size());
            // Only the value of src is exchanged; its quotes and the other attributes stay. Base64
            // has no quotes, spaces or brackets, so it also fits where the value was unquoted.
            out.append(html, last, img.srcBegin - last);
            out += "data:" + imageMimeType(ext) + ";base64," + base64(*bytes);
            last = img.srcEnd;
        } else if (unread == Unread::AltText) {
            // The whole tag gives way to its alt text, or to nothing when there is none. alt was
            // decoded by find and must be escaped again to stand as text.
            out.append(html, last, img.tagBegin - last);
            out += ImgTags::escapeText(img.alt);
            last = img.tagEnd;
        }
    }
    // Copies the rest after the last change, or the whole text when nothing was changed.
    out.append(html, last);
    return out;
}

}  // namespace

std::string inlineLocalImagesAllowed(std::string_view html, std::int64_t perImage, std::int64_t total,
                                     const std::function<bool(const std::string&)>& allowed) {
    // A picture that is refused, unreadable or over a limit keeps its tag and its address. An
    // empty rule refuses them all.
    return inlinePictures(html, perImage, total, allowed, Unread::Keep);
}

std::string inlineLocalImages(std::string_view html, const DocWin& win, std::int64_t perImage,
                              std::int64_t total) {
    return inlineLocalImagesAllowed(html, perImage, total,
                                    [&win](const std::string& p) { return win.canReadImage(p); });
}

std::string inlineForExport(std::string_view html, const std::function<bool(const std::string&)>& allowed) {
    // Neither limit applies here. Each local picture is either inlined or turned into its alt
    // text, so no img src that localPicturePath recognises is left in the result.
    return inlinePictures(html, INT64_MAX, INT64_MAX, allowed, Unread::AltText);
}

}  // namespace LocalImages
