// The private scheme "oq-img" through which the page shows a local picture:
// oq-img://local/<absolute path, percent-encoded>. Each request is judged by
// the access rules of the window whose web view asked; a refused or missing
// picture fails the request, and the page sees a failed image load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;

inline constexpr char kImgScheme[] = "oq-img";

class ImgSchemeHandler {
public:
    // Registers the scheme on a web context, once per context.
    static void registerOn(WebKitWebContext* context);

    // Answers one request completely, on the main thread.
    static void start(WebKitURISchemeRequest* request);

    // What a request URL names, under the window's picture rule `mayServe`
    // (empty: the window is gone). error is 0 or a code of UrlError:
    // NoPermissionsToReadFile for whatever the URL or the rules refuse,
    // FileDoesNotExist for what cannot be read or is too large.
    // On success the picture is open (fd, owned by the Target) with its
    // size and MIME type.
    struct Target {
        int error = 0;
        int fd = -1;
        std::int64_t size = 0;
        std::string mimeType;

        Target() = default;
        Target(Target&& o) noexcept;
        Target& operator=(Target&& o) noexcept;
        ~Target();
        // Hands the descriptor over to the caller.
        int release();
    };
    static Target resolve(const char* url, const std::function<bool(const std::string&)>& mayServe);
};
