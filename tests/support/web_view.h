// Driving a real web view from a test: spin the main loop until something
// happens, load a page and wait for it, run scripts and read their JSON
// results, collect what the page posts to the "app" handler.
#pragma once

#include "platform/gobject_ptr.h"

#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// Deadlines are generous: the first load of a process starts WebKit's
// sandboxed helper processes, which takes long on a busy machine. They only
// bound how long a failing test hangs.

// Iterates the default main context until pred() is true or the timeout has
// passed; returns pred().
bool spinUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 60s);

struct ScriptResult {
    bool ok = false;        // finished without an exception
    nlohmann::json value;   // the result as JSON (null for undefined)
    std::string error;      // the exception or the time-out
};

// Evaluates a script in the page's main world and waits for its value.
ScriptResult evaluate(WebKitWebView* view, const std::string& script,
                      std::chrono::milliseconds timeout = 60s);

// Runs `body` as the body of an async function and waits for what it
// returns (promises are awaited). Each member of `args` is a constant of
// that name inside the body.
ScriptResult callAsync(WebKitWebView* view, const std::string& body,
                       const nlohmann::json& args = nlohmann::json::object(),
                       std::chrono::milliseconds timeout = 60s);

struct LoadResult {
    bool ok = false;
    std::string error;  // the failure of the main resource, or a time-out
};

// Loads a URL and waits until it has finished or failed. The first load of
// a process also starts the web process, which takes long in a sanitizer
// build on a busy machine.
LoadResult loadAndWait(WebKitWebView* view, const std::string& url,
                       std::chrono::milliseconds timeout = 90s);

// A toplevel window with one web view of the program's shared web context
// (or of `context`, set up as the program sets up its views). Messages the
// page posts to webkit.messageHandlers.app are kept, as JSON, in messages().
class TestWebView {
public:
    explicit TestWebView(WebKitWebContext* context = nullptr);
    ~TestWebView();
    TestWebView(const TestWebView&) = delete;
    TestWebView& operator=(const TestWebView&) = delete;

    WebKitWebView* view() const { return view_.get(); }
    WebKitUserContentManager* manager() const { return manager_.get(); }
    const std::vector<nlohmann::json>& messages() const { return *messages_; }

private:
    platform::GRef<WebKitUserContentManager> manager_;
    platform::GRef<WebKitWebView> view_;
    GtkWidget* window_ = nullptr;
    std::shared_ptr<std::vector<nlohmann::json>> messages_;
    gulong handler_ = 0;
};

}  // namespace testsupport
