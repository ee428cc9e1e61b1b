/*
 * Opens a document window on a test page, runs script in that page and hands the results back as
 * JSON. The other page helpers go through pageCall, which marks the current test as failed when
 * the script fails, so callers get a plain fallback value. A separate class redirects descriptor 1
 * to a temporary file for as long as it lives.
 */
#include "tests/support/bridge_harness.h"

#include "tests/support/test_pages.h"
#include "tests/support/web_view.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

std::shared_ptr<DocWin> openTestWindow(AppDelegate& app, const std::string& folder,
                                       const std::optional<std::string>& path, bool blank,
                                       const std::optional<DocWin::Restore>& restore, const std::string& page) {
    if (!useTestPage(page)) {
        ADD_FAILURE() << "no test page " << page;
        return nullptr;
    }
    auto dw = DocWin::create(app, folder, path, blank, restore);
    app.wins.push_back(dw);
    HostWindow& host = HostWindow::create(nullptr);
    dw->attachTo(host);
    host.present();
    if (!waitForLoad(*dw)) {
        ADD_FAILURE() << "the test page did not load";
        return nullptr;
    }
    return dw;
}

bool waitForLoad(DocWin& win, int loads) {
    return spinUntil([&] {
        // A page still loading counts as 0 loads, so a wait for a reload cannot end halfway
        // through it.
        auto r = evaluate(win.web(), "window.__loaded === true ? window.__loads : 0", 5s);
        return r.ok && r.value.is_number() && r.value.get<int>() >= loads;
    }, 90s);
}

std::optional<nlohmann::json> pageCall(DocWin& win, const std::string& body) {
    auto r = callAsync(win.web(), body, nlohmann::json::object(), 60s);
    if (!r.ok) {
        ADD_FAILURE() << "page call failed: " << r.error << "\n  " << body;
        return std::nullopt;
    }
    return r.value;
}

std::optional<nlohmann::json> request(DocWin& win, const std::string& msgJs) {
    return pageCall(win, "return await oq.request(" + msgJs + ");");
}

nlohmann::json repliesTo(DocWin& win, const std::string& bodyJs) {
    // The sentinel's id grows with the calls recorded: after 12 calls it is 900012. Slicing from
    // 12 drops earlier answers, and the filter drops the sentinel's own.
    auto r = pageCall(win,
                      "const before = __calls.length;"
                      "oq.post(" + bodyJs + ");"
                      "const sentinel = {cmd: '__sentinel', id: 900000 + before};"
                      "await oq.request(sentinel);"
                      "return __calls.slice(before).filter(c => c.fn === 'resolve' && c.args[0] !== sentinel.id);");
    // A null value means the call failed; a page that answered nothing else gives an empty array.
    return r ? *r : nlohmann::json();
}

nlohmann::json pageCalls(DocWin& win, const std::string& fn) {
    // dump() turns the name into a quoted and escaped script string.
    std::string body = fn.empty() ? "return __calls;"
                                  : "return __calls.filter(c => c.fn === " + nlohmann::json(fn).dump() + ");";
    auto r = pageCall(win, body);
    return r ? *r : nlohmann::json::array();
}

void settle(DocWin& win) {
    pageCall(win, "await oq.request({cmd: '__sentinel'}); return true;");
}

StdoutCapture::StdoutCapture() {
    // Text already buffered must go to the old output, not into the capture.
    std::fflush(stdout);
    char name[] = "/tmp/noravi-stdout.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return;
    file_ = name;
    // Kept so that the destructor can put the real output back; it stays -1 when no temporary file
    // could be made.
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    // Flushed while descriptor 1 still points at the file, or captured text would appear on the
    // real output.
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    }
    if (!file_.empty())
        std::remove(file_.c_str());
}

std::string StdoutCapture::text() const {
    std::fflush(stdout);
    // Opened anew by name, so reading does not move the position at which the capture goes on
    // writing.
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
