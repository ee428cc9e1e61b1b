// A test fixture around one real DocWin on the "bridge" test page, over a
// fresh folder of its own, and small helpers such tests share.
#pragma once

#include "tests/support/bridge_harness.h"
#include "tests/support/fake_app_delegate.h"
#include "tests/support/temp_dir.h"
#include "web/url_opener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The reply to a request (msgJs is a script expression), or the string
// "<no reply>" when none came, so a comparison shows what went wrong.
nlohmann::json askPage(DocWin& win, const std::string& msgJs);

// The window is open on tmp when the test body runs; a derived SetUp that
// prepares files first calls WindowTest::SetUp() after them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    nlohmann::json ask(const std::string& msgJs) { return askPage(*win, msgJs); }

    TempDir tmp;
    FakeAppDelegate app;
    std::shared_ptr<DocWin> win;
};

// Keeps the addresses it was asked to open instead of opening them.
class RecordingOpener : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace testsupport
