// The page bridge through a real web view: the message envelope, replies,
// page-call encoding, the log and error lines, and failed page calls.
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "window/app_delegate.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using nlohmann::json;

// Posts messages from a real page and checks the two places where their effects show: the
// oq.resolve calls recorded in the page and the lines printed on standard output. Tests of printed
// lines start a StdoutCapture before they post, then settle or spin until the program has caught
// up, and only then read the text. The last two tests open windows of their own, one for a folder
// with an awkward name and one to watch a window being released.
class Bridge : public WindowTest {};

TEST_F(Bridge, Envelope) {
    // A reply needs a string "cmd" and an integer id. JavaScript has one number type, so 9.0
    // arrives as 9 and is answered, while 1.5 and '8' are not.
    struct Case {
        const char* body;  // what the page posts
        json replies;      // the oq.resolve calls it causes: [[id, value], ...]
    } cases[] = {
        {"'just a string'", json::array()},
        {"[1, 2]", json::array()},
        {"42", json::array()},
        {"null", json::array()},
        {"{id: 5}", json::array()},                              // no "cmd"
        {"{cmd: 5, id: 6}", json::array()},                      // "cmd" not a string
        {"{cmd: 'nosuch', id: 7}", json::parse("[[7, null]]")},  // unknown: null
        {"{cmd: 'nosuch', id: 1.5}", json::array()},             // id not an integer: no reply
        {"{cmd: 'nosuch', id: '8'}", json::array()},
        {"{cmd: 'nosuch', id: 9.0}", json::parse("[[9, null]]")},
        {"{cmd: 'nosuch'}", json::array()},
        {"{cmd: 'NoSuch', id: 10}", json::parse("[[10, null]]")},
        {"{cmd: 'Ready', id: 11}", json::parse("[[11, null]]")}, // names compare exactly
        {"{cmd: 'lists'}", json::array()},                       // runs, answers nothing
        {"{cmd: 'log', id: 12, msg: 'x'}", json::array()},       // never answered
        {"{cmd: 'ready', id: 13}", json::array()},
        {"{cmd: 'watch', id: 14, path: '/x.md'}", json::array()},
        {"{cmd: 'read', id: 15, path: '/x.md'}", json::parse(R"([[15, {"error": "Access denied"}]])")},
    };
    for (const auto& c : cases) {
        json got = repliesTo(*win, c.body);
        json pairs = json::array();
        for (const auto& call : got)
            pairs.push_back(call["args"]);
        // The whole list is compared, so a second or unexpected reply fails as well as a missing
        // one.
        EXPECT_EQ(pairs, c.replies) << c.body;
    }
}

TEST_F(Bridge, ListsAnswersTheShellsRecord) {
    app.listsOverride = json{{"pins", json::array({"/p.md"})}, {"home", "/h"}};
    auto r = request(*win, "{cmd: 'lists'}");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *app.listsOverride);
}

TEST_F(Bridge, LogLines) {
    StdoutCapture out;
    for (const char* body : {"{cmd: 'log', msg: 42}", "{cmd: 'log'}", "{cmd: 'log', msg: 'a \"quoted\" text'}",
                             "{cmd: 'log', msg: {k: [1, true]}}"})
        pageCall(*win, "oq.post(" + std::string(body) + "); return 0;");
    // These posts have no replies to wait for; settle gives all four time to be printed.
    settle(*win);
    // Strings are printed without JSON quotes, a missing msg as empty text, and other values as
    // compact JSON.
    EXPECT_NE(out.text().find("JS: 42\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("JS: \n"), std::string::npos);
    EXPECT_NE(out.text().find("JS: a \"quoted\" text\n"), std::string::npos);
    EXPECT_NE(out.text().find("JS: {\"k\":[1,true]}\n"), std::string::npos);
}

// A message nested beyond any the page sends is malformed: dropped unanswered,
// never walked level by level on the way to a command.
TEST_F(Bridge, DeeplyNestedMessagesAreDropped) {
    StdoutCapture out;
    // Wraps the number 1 in a thousand arrays, built in the page so that the script itself stays
    // flat.
    const std::string deep = "(() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return v; })()";
    EXPECT_EQ(repliesTo(*win, "{cmd: 'log', msg: " + deep + "}"), json::array());
    EXPECT_EQ(repliesTo(*win, "{cmd: 'nosuch', id: 3, x: " + deep + "}"), json::array());
    EXPECT_EQ(out.text().find("JS: [[[["), std::string::npos);
    // Three levels still make an ordinary message, which gets the null of an unknown command, so
    // it is depth that causes the drops above.
    EXPECT_EQ(askPage(*win, "{cmd: 'nosuch', x: [[[1]]]}"), nullptr);
}

// What a page logs or throws is one line of its own: it cannot pass for a
// line of the program's own kinds.
TEST_F(Bridge, PageTextCannotForgeLines) {
    std::string text;
    {
        StdoutCapture out;
        // The doubled backslash leaves the escape for JavaScript to read, so the page sends a real
        // line break.
        pageCall(*win, "oq.post({cmd: 'log', msg: 'one\\nFRAME forged'}); return 0;");
        pageCall(*win, "oq.post({cmd: 'log', msg: 'two\\r\\nJSERR forged\\r'}); return 0;");
        win->call("(() => { throw new Error('three\\nnav fail forged'); })()");
        spinUntil([&] { return out.text().find("three") != std::string::npos; }, 30s);
        settle(*win);
        text = out.text();
    }
    // Here the doubled backslash is the expected output: a backslash and an n, two characters in
    // place of the break.
    EXPECT_NE(text.find("JS: one\\nFRAME forged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("JS: two\\r\\nJSERR forged\\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("three\\nnav fail forged"), std::string::npos) << text;
    // A forged line would have to follow a real line break, so the first three patterns begin with
    // one; a bare carriage return must not appear at all.
    for (const char* forged : {"\nFRAME", "\nJSERR forged", "\nnav fail", "\r"})
        EXPECT_EQ(text.find(forged), std::string::npos) << forged << " in " << text;
}

TEST_F(Bridge, UncaughtPageErrorsAreLogged) {
    StdoutCapture out;
    // The timer makes the error uncaught: thrown directly, it would only fail this page call.
    pageCall(*win, "setTimeout(() => { throw new Error('boom'); }, 0); return 0;");
    EXPECT_TRUE(spinUntil([&] { return out.text().find("boom") != std::string::npos; }, 30s));
    // "JS: <message> <line>:<column>"
    auto text = out.text();
    auto at = text.find("JS: ");
    ASSERT_NE(at, std::string::npos) << text;
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find("boom"), std::string::npos) << line;
    // The search starts at "boom" because the colon of "JS:" would otherwise satisfy it.
    EXPECT_NE(line.find(':', line.find("boom")), std::string::npos) << line;
}

TEST_F(Bridge, FailedPageCallsPrintJserr) {
    StdoutCapture out;
    std::string script = "oq.noSuchFunction('" + std::string(80, 'x') + "')";
    win->call(script);
    EXPECT_TRUE(spinUntil([&] { return out.text().find("JSERR") != std::string::npos; }, 30s));
    auto text = out.text();
    auto at = text.find("JSERR ");
    ASSERT_NE(at, std::string::npos);
    // 6 characters for "JSERR ", 60 of the script and 1 for the space after it. The script is 19 +
    // 80 + 2 = 101 characters long, so this shows it being cut at 60.
    EXPECT_EQ(text.substr(at, 6 + 60 + 1), "JSERR " + script.substr(0, 60) + " ") << text;
    // A call that works prints nothing.
    StdoutCapture quiet;
    win->call("oq.listsChanged()");
    settle(*win);
    EXPECT_EQ(quiet.text().find("JSERR"), std::string::npos);
}

TEST(BridgeStrings, RepliesSurviveQuotesBackslashesAndScriptTags) {
    TempDir tmp;
    FakeAppDelegate app;
    // Each odd character could break a reply placed unescaped in a script: quotes, a backslash, a
    // newline, a closing script tag, and U+2028, which older JavaScript treats as a line end.
    const std::string folder = tmp / "q\"b\\c\nd</script>'e\u2028f";
    ASSERT_TRUE(writeFile(folder + "/x.md", ""));
    auto win = openTestWindow(app, folder);
    ASSERT_TRUE(win);
    auto r = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["folder"], folder);
    EXPECT_EQ(pageCalls(*win, "resolve").size(), 1u);
}

TEST(BridgeLifetime, ClosingReleasesTheWindow) {
    TempDir tmp;
    FakeAppDelegate app;
    auto win = openTestWindow(app, tmp.path());
    ASSERT_TRUE(win);
    std::weak_ptr<DocWin> weak = win;
    win->close();
    EXPECT_TRUE(app.wins.empty());
    // The test's own reference goes first, so the weak pointer then tells whether anything else
    // still holds the window.
    win.reset();
    EXPECT_TRUE(weak.expired());
    // The condition is never true, so this just runs the loop for 200 ms, letting work left over
    // from the closed window run while app and tmp still exist.
    spinUntil([] { return false; }, 200ms);
}

}  // namespace
