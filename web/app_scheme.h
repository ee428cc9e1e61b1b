// The private scheme "noravi-app" that serves the editor page and its assets
// from the asset bundle (or, in a build without one, from the page folder on
// disk): noravi-app://app/<entry name>.
#pragma once

#include "web/asset_codec.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;

inline constexpr char kAppScheme[] = "noravi-app";
inline constexpr char kPageURL[] = "noravi-app://app/index.html";

// What one request is answered with: an entry of the bundle, or an error
// code of UrlError (BadURL, FileDoesNotExist).
struct AppSchemeAnswer {
    int error = 0;
    std::string contentType;
    std::string_view body;  // lives as long as the bundle it came from
};

class AppSchemeHandler {
public:
    using Lookup = std::function<std::optional<std::string_view>(std::string_view)>;

    // Registers the scheme on a web context, once per context, and marks it
    // secure (the page may use what secure contexts may).
    static void registerOn(WebKitWebContext* context);

    // Answers one request of the web view completely, on the main thread.
    static void start(WebKitURISchemeRequest* request);

    // The answer for a request URL (nullptr: no URL), looking entries up
    // with `lookup` (AssetBundle::data when not given).
    static AppSchemeAnswer answer(const char* url, const Lookup& lookup = {});

    // The extension a Content-Type is chosen by: the text after the last "."
    // of the path's last component, or empty.
    static std::string_view extensionOf(std::string_view path);
};
