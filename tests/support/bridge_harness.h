// Driving a real DocWin from a test: it loads a test page of tests/pages/
// (normally "bridge", a stand-in page whose window.oq records every call in
// window.__calls) and the test talks to it as the page would.
//
// Messages are handled in the order they are posted, so "no reply" is proven
// without sleeping: post the message under test, then a sentinel request, and
// when the sentinel's answer is in, look at what else was answered.
#pragma once

#include "tests/support/fake_app_delegate.h"
#include "window/doc_win.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// A DocWin on the test page tests/pages/<page>/, in a host window of its own,
// shown, with the page loaded (window.__loaded), and added to app.wins. Fails
// the current test and answers nullptr when the page does not load.
std::shared_ptr<DocWin> openTestWindow(AppDelegate& app, const std::string& folder,
                                       const std::optional<std::string>& path = std::nullopt, bool blank = false,
                                       const std::optional<DocWin::Restore>& restore = std::nullopt,
                                       const std::string& page = "bridge");

// Waits until the page (re)loaded: window.__loads reaches `loads`.
bool waitForLoad(DocWin& win, int loads = 1);

// Runs an async function body in the page and answers its JSON result
// (nothing on failure or time-out).
std::optional<nlohmann::json> pageCall(DocWin& win, const std::string& body);

// Posts msgJs (a script expression) through oq.request and answers the reply.
std::optional<nlohmann::json> request(DocWin& win, const std::string& msgJs);

// Posts bodyJs as it is, then a sentinel request; once the sentinel is
// answered, answers the oq.resolve calls that came for anything else since.
nlohmann::json repliesTo(DocWin& win, const std::string& bodyJs);

// The calls the page recorded (all, or those of one function).
nlohmann::json pageCalls(DocWin& win, const std::string& fn = "");

// Spins the main loop until every message posted so far has been handled
// (one sentinel round trip).
void settle(DocWin& win);

// Captures what the process writes to standard output between start and
// text() (file descriptor 1, so diagnostic lines are caught too).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Everything written so far (capture goes on).
    std::string text() const;

private:
    int saved_ = -1;
    std::string file_;
};

}  // namespace testsupport
