// The program's own editor page in a real document window: it asks "init",
// reports "ready", and its errors would show as "JS:" lines; the export
// renderers work on what the native side handed it.
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_view.h"
#include "web/asset_bundle.h"
#include "window/host_window.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

// A real window on the program's own page, showing `path`.
std::shared_ptr<DocWin> openEditor(FakeAppDelegate& app, const std::string& folder, const std::string& path) {
    auto win = DocWin::create(app, folder, path, false, std::nullopt);
    app.wins.push_back(win);
    HostWindow& host = HostWindow::create(nullptr);
    win->attachTo(host);
    host.present();
    return win;
}

TEST(EditorWindow, ThePackedPageSetsItselfUp) {
    if (!AssetBundle::hasAnyEntry())
        GTEST_SKIP() << "built without a packed page";
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "a.md", "# Hello\n"));
    FakeAppDelegate app;
    StdoutCapture out;
    auto win = openEditor(app, tmp.path(), tmp / "a.md");
    EXPECT_TRUE(spinUntil([&] { return win->ready; }, 120s)) << out.text();
    // "init" handed the document over.
    EXPECT_FALSE(win->initOpen.has_value());
    EXPECT_EQ(out.text().find("nav fail"), std::string::npos) << out.text();
}

TEST(EditorWindow, TheHTMLExportOfTheOpenDocumentIsACompleteDocument) {
    if (!AssetBundle::hasAnyEntry())
        GTEST_SKIP() << "built without a packed page";
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "notes.md", "# Field notes\n\nSome *words* and $e^{i\\pi}$.\n\n"
                                            "![a fox](assets/fox.png)\n\n<script>alert(1)</script>\n"));
    FakeAppDelegate app;
    auto win = openEditor(app, tmp.path(), tmp / "notes.md");
    ASSERT_TRUE(spinUntil([&] { return win->ready; }, 120s));
    // The page has read the document through the window once it shows it.
    ASSERT_TRUE(spinUntil([&] {
        auto shown =
            evaluate(win->web(), "document.querySelector('.cm-content').textContent.includes('Field notes')", 5s);
        return shown.ok && shown.value == true;
    }, 60s));

    auto html = callAsync(win->web(), "return await oq.exportHTML({});", nlohmann::json::object(), 60s);
    ASSERT_TRUE(html.ok) << html.error;
    const std::string text = html.value.value("text", "");
    EXPECT_EQ(text.rfind("<!doctype html>", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("<title>Field notes</title>"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("<h1"), std::string::npos);
    EXPECT_NE(text.find("<em>words</em>"), std::string::npos);
    EXPECT_NE(text.find("<!--OQ-KATEX-->"), std::string::npos);
    EXPECT_NE(text.find("class=\"katex\""), std::string::npos);
    // The picture by its absolute place, for the exporter to inline.
    EXPECT_NE(text.find("oq-img://local" + (tmp / "assets/fox.png")), std::string::npos) << text;
    EXPECT_EQ(text.find("<script>alert"), std::string::npos);
    EXPECT_NE(text.rfind("</html>"), std::string::npos);
}

}  // namespace
