// Where the editor page comes from: the packed bundle when it holds
// anything, else a page folder on disk (a build without a packed page, used
// while the page is developed). Either way the noravi-app scheme serves it,
// so the page's modules load from its own origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

struct PageSource {
    // The URL to load: always the scheme's page.
    std::string url;
    // The page folder on disk; empty when the page comes from the bundle.
    std::string folder;
};

namespace PageLoad {

// The page folder on disk: "web" in the resources folder when it exists, else
// page/dist of the source tree, reached from the program's folder in a build
// tree (<source>/build/<name>/app) as "../../../page/dist".
std::string diskFolder(const std::string& resourcesDir, const std::string& exeDir);

// The page folder on disk of this program (diskFolder of the installed
// resources folder and the program's own folder).
std::string webRoot();

// Decides with the bundle, the installed resources folder and the running
// program's own folder.
PageSource source();

// Starts loading the page into a view.
void load(WebKitWebView* view, const PageSource& source);

// A file of the page folder on disk by its name in the folder, read the
// first time it is asked for and kept for the rest of the run (a restart
// shows a rebuilt page). Main thread only.
std::optional<std::string_view> diskEntry(std::string_view name);

}  // namespace PageLoad
