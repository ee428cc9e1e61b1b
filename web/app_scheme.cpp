#include "web/app_scheme.h"

#include "platform/gobject_ptr.h"
#include "web/asset_bundle.h"
#include "web/page_nonce.h"
#include "web/page_source.h"
#include "web/url_error.h"

#include <webkit/webkit.h>

#include <charconv>

namespace {

AppSchemeAnswer failure(int code) {
    AppSchemeAnswer a;
    a.error = code;
    return a;
}

std::string asciiLower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

}  // namespace

std::string_view AppSchemeHandler::extensionOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

AppSchemeAnswer AppSchemeHandler::answer(const char* url, const Lookup& lookup) {
    if (!url)
        return failure(UrlError::BadURL);
    // Split without resolving "." and ".." segments (the ".." test below
    // must see them) and keep the parts encoded: the path is decoded once,
    // below; the query and fragment are never looked at.
    char* scheme = nullptr;
    char* host = nullptr;
    char* rawPath = nullptr;
    if (!g_uri_split(url, G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, nullptr, &rawPath, nullptr,
                     nullptr, nullptr))
        return failure(UrlError::BadURL);
    platform::GCharPtr schemeOwner(scheme), hostOwner(host), pathOwner(rawPath);
    if (asciiLower(scheme) != kAppScheme || !host || asciiLower(host) != "app")
        return failure(UrlError::BadURL);

    platform::GCharPtr decoded(g_uri_unescape_string(rawPath, nullptr));
    // An escape that decodes to nothing sensible (a NUL byte, a broken
    // "%" sequence) cannot name an entry.
    if (!decoded)
        return failure(UrlError::FileDoesNotExist);
    std::string_view path = decoded.get();
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        path = "index.html";
    if (path.find("..") != std::string_view::npos)
        return failure(UrlError::FileDoesNotExist);

    auto body = lookup ? lookup(path) : AssetBundle::data(path);
    if (!body)
        return failure(UrlError::FileDoesNotExist);
    AppSchemeAnswer a;
    a.contentType = AssetBundle::assetMimeType(extensionOf(path));
    a.body = *body;
    return a;
}

void AppSchemeHandler::start(WebKitURISchemeRequest* request) {
    // A build without a packed page serves the page folder on disk.
    const Lookup lookup = AssetBundle::hasAnyEntry() ? Lookup() : Lookup(PageLoad::diskEntry);
    const AppSchemeAnswer a = answer(webkit_uri_scheme_request_get_uri(request), lookup);
    if (a.error != 0) {
        platform::GErrorPtr error;
        g_set_error_literal(error.out(), UrlError::domain(), a.error,
                            a.error == UrlError::BadURL ? "bad URL" : "no such asset");
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    // A page gets a nonce of its own on every load; other bytes belong to
    // the bundle, which outlives every request.
    platform::GRef<GBytes> bytes;
    if (a.contentType.starts_with("text/html")) {
        std::string page = PageNonce::stamp(a.body, PageNonce::fresh());
        bytes = platform::adoptGRef(g_bytes_new(page.data(), page.size()));
    } else {
        bytes = platform::adoptGRef(g_bytes_new_static(a.body.data(), a.body.size()));
    }
    const gsize size = g_bytes_get_size(bytes.get());
    auto stream = platform::adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = platform::adoptGRef(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), a.contentType.c_str());

    char length[24];
    auto [end, ec] = std::to_chars(length, length + sizeof length - 1, size);
    *end = '\0';
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", a.contentType.c_str());
    soup_message_headers_append(headers, "Content-Length", length);
    // Every load of the page is served from the bundle again.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void AppSchemeHandler::registerOn(WebKitWebContext* context) {
    static const char kMark[] = "noravi-app-scheme";
    if (g_object_get_data(G_OBJECT(context), kMark))
        return;
    g_object_set_data(G_OBJECT(context), kMark, GINT_TO_POINTER(1));
    webkit_web_context_register_uri_scheme(
        context, kAppScheme,
        [](WebKitURISchemeRequest* request, gpointer) { AppSchemeHandler::start(request); },
        nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kAppScheme);
}
