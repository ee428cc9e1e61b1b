// "Save as" without its panel: the offered name, and the write with its grant.
#include "bridge/save_as.h"
#include "store/paths.h"
#include "tests/support/fake_app_delegate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using nlohmann::json;

TEST(SaveAs, OfferedName) {
    const std::pair<json, std::string> cases[] = {
        {json::object(), "Untitled.md"},
        {{{"path", "/x/y/Notes.md"}}, "Notes.md"},
        {{{"path", 5}}, "Untitled.md"},
        {{{"path", "Plain.md"}}, "Plain.md"},
    };
    for (const auto& [body, name] : cases)
        EXPECT_EQ(saveAsName(body), name) << body;
}

TEST(SaveAs, WritesAndGrantsTheNewFile) {
    TempDir tmp;
    FakeAppDelegate app;
    const std::string path = tmp / "Copy.md";
    EXPECT_EQ(writeSaveAs(app, path, "text\r\n"), json({{"path", path}}));
    EXPECT_EQ(fileOrMissing(path), "text\r\n");
    EXPECT_EQ(app.authorizedPaths.count(Paths::key(path)), 1u);

    // A folder that is not there: an error, and nothing granted.
    const std::string lost = tmp / "no/such/Copy.md";
    json r = writeSaveAs(app, lost, "x");
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_TRUE(r["error"].is_string());
    EXPECT_EQ(app.authorizedPaths.count(Paths::key(lost)), 0u);
}

}  // namespace
