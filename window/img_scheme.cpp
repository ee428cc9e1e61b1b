/*
 * Serves a local picture for a request of a private URI scheme, or ends the request with an error.
 * registerOn installs a callback that passes each request to start, which finds the window behind
 * the asking web view and wraps its read rule in a function. resolve takes that function and the
 * URL, does the parsing, the permission check and the open, and answers with a Target holding
 * either an error code or an open descriptor. The descriptor has one owner at a time: the Target
 * until release, then the stream.
 */
#include "window/img_scheme.h"

#include "platform/gobject_ptr.h"
#include "store/paths.h"
#include "web/url_error.h"
#include "window/access.h"
#include "window/doc_win.h"
#include "window/local_images.h"

#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

std::string asciiLower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

ImgSchemeHandler::Target failure(int code) {
    ImgSchemeHandler::Target t;
    t.error = code;
    return t;
}

void fail(WebKitURISchemeRequest* request, int code) {
    platform::GErrorPtr error;
    g_set_error_literal(error.out(), UrlError::domain(), code,
                        code == UrlError::NoPermissionsToReadFile ? "picture not permitted" : "picture not readable");
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// The source is left with fd -1, so its destructor closes nothing. Otherwise two objects would
// close the same number, which by then could belong to another file.
ImgSchemeHandler::Target::Target(Target&& o) noexcept
    : error(o.error), fd(std::exchange(o.fd, -1)), size(o.size), mimeType(std::move(o.mimeType)) {}

ImgSchemeHandler::Target& ImgSchemeHandler::Target::operator=(Target&& o) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its stale
    // number.
    if (this != &o) {
        if (fd >= 0)
            ::close(fd);
        error = o.error;
        fd = std::exchange(o.fd, -1);
        size = o.size;
        mimeType = std::move(o.mimeType);
    }
    return *this;
}

ImgSchemeHandler::Target::~Target() {
    if (fd >= 0)
        ::close(fd);
}

// From here on the caller must close the descriptor; a second call answers -1.
int ImgSchemeHandler::Target::release() {
    return std::exchange(fd, -1);
}

ImgSchemeHandler::Target ImgSchemeHandler::resolve(const char* url,
                                                   const std::function<bool(const std::string&)>& mayServe) {
    if (!mayServe || !url)
        return failure(UrlError::NoPermissionsToReadFile);
    // Keep the parts encoded: the path is decoded exactly once, below.
    char* scheme = nullptr;
    char* host = nullptr;
    char* rawPath = nullptr;
    if (!g_uri_split(url, G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, nullptr, &rawPath, nullptr, nullptr,
                     nullptr))
        return failure(UrlError::NoPermissionsToReadFile);
    platform::GCharPtr schemeOwner(scheme), hostOwner(host), pathOwner(rawPath);
    if (asciiLower(scheme) != kImgScheme || !host || asciiLower(host) != "local")
        return failure(UrlError::NoPermissionsToReadFile);

    // NULL for an escape that decodes to a NUL byte or a broken sequence.
    platform::GCharPtr decoded(g_uri_unescape_string(rawPath, nullptr));
    if (!decoded || decoded.get()[0] != '/')
        return failure(UrlError::NoPermissionsToReadFile);
    const std::string path = decoded.get();
    // The extension test and the window's rule see the same decoded string that is opened below.
    // "/%2541.png" becomes "/%41.png" and is not decoded again.
    const std::string ext = lowercaseExtension(path);
    if (!imageExtensions().count(ext) || !mayServe(path))
        return failure(UrlError::NoPermissionsToReadFile);

    // Opened without blocking and checked on the open descriptor, so what is
    // measured is what is served, and a FIFO under a picture's name cannot
    // stall the main thread.
    const std::string file = Paths::canonical(path);
    Target t;
    t.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (t.fd < 0)
        return failure(UrlError::FileDoesNotExist);
    struct stat st;
    // A directory, a device or a file over the limit gets the same code as a missing one.
    // Returning here destroys t, which closes the descriptor.
    if (::fstat(t.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > LocalImages::kServeLimit)
        return failure(UrlError::FileDoesNotExist);
    t.size = st.st_size;
    t.mimeType = LocalImages::imageMimeType(ext);
    return t;
}

void ImgSchemeHandler::start(WebKitURISchemeRequest* request) {
    // The function below holds a bare pointer to the window. It is called inside resolve and not
    // kept after that.
    DocWin* win = DocWin::picturesFor(webkit_uri_scheme_request_get_web_view(request));
    std::function<bool(const std::string&)> mayServe;
    if (win)
        mayServe = [win](const std::string& p) { return win->canReadImage(p); };
    Target t = resolve(webkit_uri_scheme_request_get_uri(request), mayServe);
    if (t.error != 0) {
        fail(request, t.error);
        return;
    }
    // The picture is streamed from the open file rather than read into memory.
    auto stream = platform::adoptGRef(g_unix_input_stream_new(t.release(), TRUE));
    // The stream was created with TRUE and closes the descriptor itself, which is why release had
    // to empty t first. The size announced is the one fstat measured.
    auto response = platform::adoptGRef(webkit_uri_scheme_response_new(stream.get(), t.size));
    webkit_uri_scheme_response_set_content_type(response.get(), t.mimeType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void ImgSchemeHandler::registerOn(WebKitWebContext* context) {
    static const char kMark[] = "noravi-img-scheme";
    // The mark lives on the context, so a second call for it does nothing, while another context
    // gets its own registration.
    if (g_object_get_data(G_OBJECT(context), kMark))
        return;
    g_object_set_data(G_OBJECT(context), kMark, GINT_TO_POINTER(1));
    webkit_web_context_register_uri_scheme(
        context, kImgScheme, [](WebKitURISchemeRequest* request, gpointer) { ImgSchemeHandler::start(request); },
        nullptr, nullptr);
    // The editor page is a secure context; its pictures must not count as
    // mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          kImgScheme);
}
