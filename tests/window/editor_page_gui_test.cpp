// The editor page in a real web view, with the test playing the native side:
// window.oq is complete, "init" is answered and "ready" follows once, typing
// is saved with the stamp of the last answer as base, flush answers, and the
// read view shows hostile Markdown without anything that could run, and the
// export calls render the open document.
#include "window/app_scheme.h"
#include "window/asset_bundle.h"

#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using nlohmann::json;

namespace {

// Uncaught page errors reach the test as "log" messages, as they reach the
// program.
constexpr char kErrorScript[] =
    "window.addEventListener('error',function(e){webkit.messageHandlers.app.postMessage("
    "{cmd:'log',msg:e.message+' '+e.lineno+':'+e.colno})})";

class EditorPage : public testing::Test {
protected:
    void SetUp() override {
        if (!AssetBundle::hasAnyEntry())
            GTEST_SKIP() << "built without a packed page";
        // A boxed type with its own reference count, not a GObject.
        WebKitUserScript* script =
            webkit_user_script_new(kErrorScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(web.manager(), script);
        webkit_user_script_unref(script);
        // The first page of a process also starts the web process, which is
        // slow in a sanitizer build on a busy machine.
        auto load = loadAndWait(web.view(), kPageURL, kWait);
        ASSERT_TRUE(load.ok) << load.error;
    }

    static constexpr auto kWait = std::chrono::milliseconds(90000);

    // The next message with this command at or after `from`.
    std::optional<json> waitFor(const std::string& cmd, size_t& from) {
        std::optional<json> found;
        spinUntil([&] {
            const auto& all = web.messages();
            for (; from < all.size(); ++from) {
                if (all[from].value("cmd", "") == cmd) {
                    found = all[from++];
                    return true;
                }
            }
            return false;
        }, kWait);
        return found;
    }

    void answer(const json& request, const json& value) {
        ASSERT_TRUE(request.contains("id") && request["id"].is_number_integer()) << request.dump();
        auto r = evaluate(web.view(), "oq.resolve(" + std::to_string(request["id"].get<long long>()) +
                                          ", " + value.dump() + ")", kWait);
        ASSERT_TRUE(r.ok) << r.error;
    }

    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& m : web.messages())
            if (m.value("cmd", "") == "log")
                out.push_back(m.dump());
        return out;
    }

    static json initState(const json& extra = json::object()) {
        json s = {
            {"folder", "/tmp/noravi-page-test"}, {"tree", json::array()}, {"theme", ""},
            {"snapshot", false}, {"open", nullptr}, {"blank", true}, {"prefs", json::object()},
            {"icons", json::object()}, {"tabbed", false},
            {"look", {{"theme", "system"}, {"fontSize", 16}, {"lineHeight", "comfortable"},
                      {"width", "standard"}, {"numbering", false}, {"focusDim", true},
                      {"focusCenter", true}, {"onlyMine", true}}},
            {"snippets", json::array({{{"abbr", ";date"}, {"text", ""}}})},
            {"lang", "en"}, {"tl", {66, 19}}, {"tabBottom", 0},
            {"pasteType", "page.noravi.internal"}, {"full", false},
            {"pins", json::array()}, {"pinInfo", json::array()}, {"recent", json::array()},
            {"home", "/tmp/noravi-page-test"}, {"missing", false}, {"isHome", true},
            {"places", json::array()}};
        s.update(extra);
        return s;
    }

    void answerInit(const json& state, size_t& cursor) {
        auto init = waitFor("init", cursor);
        ASSERT_TRUE(init) << "no init request";
        answer(*init, state);
    }

    void waitReady(size_t& cursor) {
        auto ready = waitFor("ready", cursor);
        ASSERT_TRUE(ready) << "no ready report";
        EXPECT_FALSE(ready->contains("id")) << "ready is never answered, so it carries no id";
    }

    // Opens a document through "init" and its "read".
    void startWith(const std::string& path, const std::string& text, const json& stamp, size_t& cursor) {
        answerInit(initState({{"open", path}, {"blank", false}}), cursor);
        auto read = waitFor("read", cursor);
        ASSERT_TRUE(read) << "no read request";
        EXPECT_EQ(read->value("path", ""), path);
        answer(*read, {{"text", text}, {"mtime", 10.5}, {"stamp", stamp}, {"eol", "\n"},
                       {"bom", false}, {"enc", "UTF-8"}});
        waitReady(cursor);
    }

    void typeText(const std::string& text) {
        auto r = callAsync(web.view(), R"(
            const el = document.querySelector('.cm-content');
            el.focus();
            document.execCommand('insertText', false, text);
            return el.textContent;
        )", {{"text", text}}, kWait);
        ASSERT_TRUE(r.ok) << r.error;
    }

    void pause(std::chrono::milliseconds ms) {
        spinUntil([] { return false; }, ms);
    }

    TestWebView web;
};

}  // namespace

TEST_F(EditorPage, HasEveryPageFunctionAndReportsReadyOnceAfterInit) {
    auto r = callAsync(web.view(), R"(
        const names = ['resolve', 'copyOut', 'flush', 'setFull', 'pathGone', 'listsChanged',
            'setFolder', 'pathMoved', 'selectRange', 'openPath', 'setLook', 'setTabbed',
            'downloaded', 'external', 'goneElsewhere', 'listChanged', 'conflict', 'menu',
            'pastePlain', 'exportDocx', 'exportHTML', 'preparePrint'];
        const missing = names.filter((n) => typeof oq[n] !== 'function');
        if (typeof oq.guard?.toggleDoor !== 'function') missing.push('guard.toggleDoor');
        return missing;
    )", json::object(), kWait);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, json::array()) << "missing page functions";

    size_t cursor = 0;
    answerInit(initState(), cursor);
    waitReady(cursor);
    // The first message of the page is its "init" request, with an integer id.
    ASSERT_FALSE(web.messages().empty());
    EXPECT_EQ(web.messages().front().value("cmd", ""), "init");

    // Further pushes and a second look at the page: no second "ready".
    ASSERT_TRUE(evaluate(web.view(), "void oq.listsChanged()").ok);
    size_t again = cursor;
    auto lists = waitFor("lists", again);
    ASSERT_TRUE(lists);
    answer(*lists, {{"pins", json::array()}, {"recent", json::array()}});
    pause(300ms);
    int readies = 0;
    for (const auto& m : web.messages())
        readies += m.value("cmd", "") == "ready";
    EXPECT_EQ(readies, 1);
    EXPECT_TRUE(errors().empty()) << errors().front();

}

TEST_F(EditorPage, SavesTypingWithTheLastStampAsBase) {
    const std::string path = "/tmp/noravi-page-test/a.md";
    const json stamp1 = {{"m", 10.5}, {"s", 13}};
    const json stamp2 = {{"m", 11.25}, {"s", 20}};
    size_t cursor = 0;
    startWith(path, "# Title\n\nBody", stamp1, cursor);
    size_t seen = 0;
    auto watch = waitFor("watch", seen);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->value("path", ""), path);
    EXPECT_FALSE(watch->contains("id"));

    typeText("more ");
    auto w1 = waitFor("write", cursor);
    ASSERT_TRUE(w1) << "typing was not saved";
    EXPECT_EQ(w1->value("path", ""), path);
    EXPECT_NE(w1->value("text", "").find("more "), std::string::npos) << w1->dump();
    EXPECT_EQ((*w1)["base"], stamp1);
    EXPECT_EQ(w1->value("eol", ""), "\n");
    EXPECT_EQ(w1->value("bom", true), false);
    EXPECT_EQ(w1->value("create", true), false);
    answer(*w1, {{"mtime", 11.25}, {"stamp", stamp2}, {"changed", false}});

    typeText("again ");
    auto w2 = waitFor("write", cursor);
    ASSERT_TRUE(w2);
    EXPECT_EQ((*w2)["base"], stamp2) << "the stamp of the answer is the next base";
    answer(*w2, {{"mtime", 12.0}, {"stamp", {{"m", 12.0}, {"s", 26}}}, {"changed", true}});

    // A close flushes what is pending and answers true once it is written.
    typeText("last");
    ASSERT_TRUE(evaluate(web.view(), "oq.flush(true).then((v) => { window.__closed = v; }); 0").ok);
    auto w3 = waitFor("write", cursor);
    ASSERT_TRUE(w3) << "flush did not save";
    EXPECT_NE(w3->value("text", "").find("last"), std::string::npos);
    answer(*w3, {{"mtime", 13.0}, {"stamp", {{"m", 13.0}, {"s", 30}}}, {"changed", false}});
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "window.__closed === undefined ? null : window.__closed");
        return v.ok && !v.value.is_null();
    }, 5s));
    EXPECT_EQ(evaluate(web.view(), "window.__closed").value, true);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EditorPage, ReadViewShowsHostileMarkdownInert) {
    const std::string hostile =
        "# Safe title\n\n<script>window.__pwned = 1</script>\n\n"
        "<img src=\"x.png\" onerror=\"window.__pwned = 2\">\n\n"
        "[link](javascript:window.__pwned=3) <a href=\"javascript:window.__pwned=4\">a</a>\n\n"
        "<iframe src=\"https://example.com\"></iframe>\n\n$$\\frac{1}{2}$$\n\nsafe text\n";
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/h.md", hostile, {{"m", 1.0}, {"s", 5}}, cursor);
    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('read')").ok);
    pause(300ms);
    auto r = callAsync(web.view(), R"(
        const reader = document.getElementById('reader');
        const links = [...reader.querySelectorAll('[href]')].map((a) => a.getAttribute('href'));
        return {
            shown: !reader.hidden,
            text: reader.textContent.includes('safe text'),
            scripts: reader.querySelectorAll('script, iframe, object, embed').length,
            handlers: [...reader.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).length,
            badLinks: links.filter((h) => /^\s*javascript:/i.test(h)).length,
            math: reader.querySelectorAll('.katex').length,
            pwned: window.__pwned ?? null,
        };
    )", json::object(), kWait);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["shown"], true);
    EXPECT_EQ(r.value["text"], true);
    EXPECT_EQ(r.value["scripts"], 0);
    EXPECT_EQ(r.value["handlers"], 0);
    EXPECT_EQ(r.value["badLinks"], 0);
    EXPECT_GE(r.value["math"].get<int>(), 1);
    EXPECT_EQ(r.value["pwned"], nullptr);
}

TEST_F(EditorPage, CopyOutAnswersAtOnceAndCutRemovesTheSelection) {
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/c.md", "alpha **beta**", {{"m", 1.0}, {"s", 14}}, cursor);
    // Nothing selected: the web view copies on its own.
    auto none = evaluate(web.view(), "oq.copyOut(false)", kWait);
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null()) << none.value.dump();

    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('selectAll')", kWait).ok);
    auto copy = evaluate(web.view(), "oq.copyOut(false)", kWait);
    ASSERT_TRUE(copy.ok) << copy.error;
    EXPECT_EQ(copy.value.value("text", ""), "alpha **beta**");
    EXPECT_NE(copy.value.value("html", "").find("<strong>beta</strong>"), std::string::npos) << copy.value.dump();
    EXPECT_EQ(copy.value.value("own", false), true);

    auto cut = evaluate(web.view(), "oq.copyOut(true)", kWait);
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_EQ(cut.value.value("text", ""), "alpha **beta**");
    // The cut text is gone from the page, and the page saves that.
    auto w = waitFor("write", cursor);
    ASSERT_TRUE(w) << "the cut was not saved";
    EXPECT_EQ(w->value("text", "x"), "");
}

TEST_F(EditorPage, ExportsRenderTheOpenDocument) {
    // A 1 x 1 PNG.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/e.md",
              "# Export title\n\nText $x^2$ and ![pic](p.png)\n\n## Second\n\n---\n\nEnd\n",
              {{"m", 1.0}, {"s", 5}}, cursor);

    auto html = callAsync(web.view(), "return await oq.exportHTML({width: 860, pad: 64});", json::object(), kWait);
    ASSERT_TRUE(html.ok) << html.error;
    const std::string text = html.value.value("html", "");
    EXPECT_EQ(text.rfind("<!doctype html>", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("<!--OQ-KATEX-->"), std::string::npos);
    EXPECT_NE(text.find("class=\"katex\""), std::string::npos) << "math is typeset into the file";
    EXPECT_NE(text.find("src=\"oq-img://local/tmp/noravi-page-test/p.png\""), std::string::npos);
    EXPECT_NE(text.find("width:860px"), std::string::npos);

    // The Word document asks for its picture through the bridge.
    ASSERT_TRUE(evaluate(web.view(),
                         "oq.exportDocx({paper: 'letter', footer: true}).then((v) => { window.__docx = v; },"
                         " (e) => { window.__docx = {failed: String(e)}; }); 0").ok);
    auto read = waitFor("readImage", cursor);
    ASSERT_TRUE(read) << "no readImage request";
    EXPECT_EQ(read->value("path", ""), "/tmp/noravi-page-test/p.png");
    answer(*read, {{"b64", png}, {"mime", "image/png"}});
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "window.__docx !== undefined");
        return v.ok && v.value == true;
    }, kWait));
    auto docx = evaluate(web.view(), "window.__docx", kWait);
    ASSERT_TRUE(docx.ok && docx.value.is_string()) << docx.value.dump();
    EXPECT_EQ(docx.value.get<std::string>().rfind("UEsDB", 0), 0u) << "a zip file in base64";

    // The print layout shows only the document until "endprint".
    auto print = callAsync(web.view(),
                           "return await oq.preparePrint({paper: 'a4', header: false, footer: true,"
                           " h1break: true, hrbreak: true});", json::object(), kWait);
    ASSERT_TRUE(print.ok) << print.error;
    EXPECT_EQ(print.value["title"], "Export title");
    EXPECT_EQ(print.value["headings"], json::parse(R"([
        {"text": "Export title", "level": 1, "title": "Export title"},
        {"text": "Second", "level": 2, "title": "Second"}])"));
    const std::string look = R"(
        const p = document.getElementById('print');
        return [getComputedStyle(p).display, getComputedStyle(document.getElementById('main')).display,
                p.querySelectorAll('.katex').length];
    )";
    auto during = callAsync(web.view(), look, json::object(), kWait);
    ASSERT_TRUE(during.ok) << during.error;
    EXPECT_EQ(during.value, json::parse(R"(["block", "none", 1])"));
    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('endprint')", kWait).ok);
    auto after = callAsync(web.view(), look, json::object(), kWait);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.value, json::parse(R"(["none", "flex", 0])"));
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// ---- the writer's side data, against the page's own rules ----------------

namespace {

class SidePage : public EditorPage {
protected:
    // Opens `text` with this side object, answering its "sideGet".
    void openWithSide(const std::string& text, const json& side, size_t& cursor) {
        startWith(kPath, text, {{"m", 1.0}, {"s", static_cast<int>(text.size())}}, cursor);
        size_t at = 0;
        for (;;) {
            auto get = waitFor("sideGet", at);
            ASSERT_TRUE(get) << "the page did not ask for its side data";
            if (get->value("kind", "x").empty()) {
                EXPECT_EQ(get->value("path", ""), kPath);
                answer(*get, side);
                break;
            }
            answer(*get, nullptr);
        }
        pause(200ms);
    }

    // The next "sideSet" of this kind.
    std::optional<json> nextSideSet(const std::string& kind, size_t& from) {
        for (;;) {
            auto set = waitFor("sideSet", from);
            if (!set)
                return std::nullopt;
            if (set->value("kind", "?") == kind) {
                answer(*set, true);
                return set;
            }
            answer(*set, true);
        }
    }

    json run(const std::string& body) {
        auto r = callAsync(web.view(), body, json::object(), kWait);
        EXPECT_TRUE(r.ok) << r.error;
        return r.value;
    }

    static constexpr char kPath[] = "/tmp/noravi-page-test/side.md";
};

// A synthetic clipboard event on the editor, as the keyboard would send it.
constexpr char kClipEvent[] = R"(
    function clipEvent(type, text) {
        const dt = new DataTransfer();
        if (text !== undefined) dt.setData('text/plain', text);
        const e = new ClipboardEvent(type, { clipboardData: dt, bubbles: true, cancelable: true });
        document.querySelector('.cm-content').dispatchEvent(e);
        return dt;
    }
)";

}  // namespace

TEST_F(SidePage, ForeignPasteIsKeptAsElsewhereWithItsPlaceAndOwnCopiesAreNot) {
    size_t cursor = 0;
    openWithSide("Start.\n\n", json::object(), cursor);
    size_t sets = cursor;
    run(std::string(kClipEvent) + R"(
        oq.selectRange(8, 8);
        clipEvent('paste', 'Words from a web page.');
        return 0;
    )");
    // The text goes in at once; the clipboard then says whose it is.
    auto info = waitFor("clipInfo", cursor);
    ASSERT_TRUE(info);
    EXPECT_EQ(run("return oq.copyOut === undefined ? '' : document.querySelector('.cm-content').textContent;"),
              "Start.Words from a web page.");
    answer(*info, {{"internal", false}, {"ext", nullptr}});
    auto own = waitFor("ownWords", cursor);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value("text", ""), "Words from a web page.");
    answer(*own, false);

    auto elsewhere = nextSideSet("elsewhere", sets);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ((*elsewhere)["path"], kPath);
    ASSERT_EQ((*elsewhere)["data"].size(), 1u);
    const json& e = (*elsewhere)["data"][0];
    EXPECT_EQ(e["text"], "Words from a web page.");
    EXPECT_TRUE(e["id"].is_string());
    EXPECT_TRUE(e["time"].is_number() && e["mtime"].is_number()) << e.dump();
    size_t provAt = cursor;
    auto prov = nextSideSet("provenance", provAt);
    ASSERT_TRUE(prov);
    ASSERT_EQ((*prov)["data"].size(), 1u);
    EXPECT_EQ((*prov)["data"][0]["pos"], 8);
    EXPECT_EQ((*prov)["data"][0]["before"], "Start.\n\n");
    EXPECT_EQ((*prov)["data"][0]["text"], "Words from a web page.");

    // The program's own copy: no question, no entry. Text the writer's
    // folder already holds: no entry either.
    size_t quiet = web.messages().size();
    ASSERT_TRUE(evaluate(web.view(), "oq.pastePlain(' mine', true, null)").ok);
    ASSERT_TRUE(evaluate(web.view(), "oq.pastePlain(' found', false, null)").ok);
    auto again = waitFor("ownWords", cursor);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value("text", ""), " found");
    answer(*again, true);
    pause(1500ms);
    for (size_t i = quiet; i < web.messages().size(); ++i) {
        EXPECT_NE(web.messages()[i].value("cmd", ""), "sideSet") << web.messages()[i].dump();
        EXPECT_NE(web.messages()[i].value("cmd", ""), "clipInfo");
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SidePage, CopiesAreMarkedOwnAndCarryTheirForeignParts) {
    size_t cursor = 0;
    const json side = {{"v", 1}, {"provenance", json::array({{{"id", "p"}, {"time", 1}, {"mtime", 1},
        {"pos", 4}, {"text", "quoted words"}, {"before", "Mine "}, {"after", " end"}}})}};
    openWithSide("Mine quoted words end", side, cursor);
    auto copied = run(std::string(kClipEvent) + R"(
        oq.selectRange(0, 21);
        const dt = clipEvent('copy');
        return dt.getData('text/plain');
    )");
    EXPECT_EQ(copied, "Mine quoted words end");
    auto write = waitFor("clipWrite", cursor);
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->contains("id")) << "clipWrite is never answered";
    EXPECT_EQ(write->value("text", ""), "Mine quoted words end");
    EXPECT_EQ(write->value("own", false), true);
    EXPECT_NE(write->value("html", "").find("Mine quoted"), std::string::npos);
    auto ext = json::parse(write->value("ext", "{}"), nullptr, false);
    EXPECT_EQ(ext["foreign"], json::parse("[[5, 17]]")) << write->dump();

    // Pasting that own copy elsewhere keeps its foreign part marked there.
    size_t sets = cursor;
    run(std::string(kClipEvent) + R"(
        oq.selectRange(21, 21);
        clipEvent('paste', ' Mine quoted words end');
        return 0;
    )");
    auto info = waitFor("clipInfo", cursor);
    ASSERT_TRUE(info);
    answer(*info, {{"internal", true}, {"ext", {{"foreign", json::parse("[[6, 18]]")}}}});
    auto prov = nextSideSet("provenance", sets);
    ASSERT_TRUE(prov);
    ASSERT_EQ((*prov)["data"].size(), 2u);
    EXPECT_EQ((*prov)["data"][1]["pos"], 27);
    EXPECT_EQ((*prov)["data"][1]["text"], "quoted words");
    for (const auto& m : web.messages())
        EXPECT_NE(m.value("cmd", ""), "ownWords") << "an own copy is not searched for";
}

TEST_F(SidePage, OwnWordsModeMarksUnrewrittenPastedTextAndTravelsWithTheSideData) {
    size_t cursor = 0;
    const json side = {{"v", 1}, {"door", true}, {"doorAt", 5}, {"colw", 300}, {"name", "manual"},
        {"provenance", json::array({{{"id", "m0"}, {"pos", -1}, {"text", "pasted words here"},
                                     {"before", ""}, {"after", ""}}})}};
    openWithSide("My intro. pasted words here. My outro.", side, cursor);
    const std::string marks = R"(
        return [...document.querySelectorAll('.oq-foreign')].map((e) => e.textContent).join('|');
    )";
    EXPECT_EQ(run(marks), "pasted words here");
    bool reportedDoor = false;
    for (const auto& m : web.messages())
        if (m.value("cmd", "") == "state" && m.contains("door"))
            reportedDoor = m["door"] == true;
    EXPECT_TRUE(reportedDoor) << "the menu learns the mode from \"state\"";

    // Rewriting a word takes its mark away, the rest stays marked.
    run(R"(
        const text = document.querySelector('.cm-content').textContent;
        const at = text.indexOf('words');
        oq.selectRange(at, at + 5);
        document.querySelector('.cm-content').focus();
        document.execCommand('insertText', false, 'thoughts');
        return 0;
    )");
    pause(500ms);
    EXPECT_EQ(run(marks), "pasted|here");

    // Turning the mode off stores the whole side object with the new time.
    size_t sets = cursor;
    ASSERT_TRUE(evaluate(web.view(), "oq.guard.toggleDoor()").ok);
    auto whole = nextSideSet("", sets);
    ASSERT_TRUE(whole);
    const json& data = (*whole)["data"];
    EXPECT_EQ(data["door"], false);
    EXPECT_GT(data["doorAt"].get<double>(), 5);
    EXPECT_EQ(data["colw"], 300);
    EXPECT_EQ(data["provenance"].size(), 1u);
    EXPECT_FALSE(data.contains("name")) << "the stored name stays the native side's";
    EXPECT_EQ(run(marks), "");
}

TEST_F(SidePage, ThoughtsAreAddedAndDeletedWithAGoneRecord) {
    size_t cursor = 0;
    openWithSide("One passage to note.\n\nAnother.", {{"v", 1}, {"thoughts", "not a list"}}, cursor);
    size_t sets = cursor;
    ASSERT_TRUE(evaluate(web.view(), "oq.selectRange(4, 11); void oq.menu('addThought')").ok);
    pause(300ms);
    run(R"(
        const input = document.querySelector('.dialog-input');
        input.value = 'Check this';
        input.form.requestSubmit();
        return 0;
    )");
    auto added = nextSideSet("thoughts", sets);
    ASSERT_TRUE(added);
    ASSERT_EQ((*added)["data"].size(), 1u);
    const json t = (*added)["data"][0];
    EXPECT_EQ(t["text"], "Check this");
    EXPECT_EQ(t["quote"], "passage");
    EXPECT_EQ(t["pos"], 4);
    EXPECT_TRUE(t["id"].is_string() && t["time"].is_number() && t["mtime"].is_number()) << t.dump();

    // The thoughts panel lists it; removing it records the deletion.
    EXPECT_EQ(run("return document.querySelectorAll('#panel .tray-item').length;"), 1);
    run(R"(
        const remove = [...document.querySelectorAll('#panel .tray-item button')].pop();
        remove.click();
        return 0;
    )");
    auto emptied = nextSideSet("thoughts", sets);
    ASSERT_TRUE(emptied);
    EXPECT_EQ((*emptied)["data"], json::array());
    auto gone = nextSideSet("gone", sets);
    ASSERT_TRUE(gone);
    ASSERT_TRUE((*gone)["data"].contains(t["id"].get<std::string>())) << gone->dump();
    EXPECT_GE((*gone)["data"][t["id"].get<std::string>()].get<double>(), t["mtime"].get<double>());
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SidePage, ADeletedParagraphBecomesACutAndAFailedPictureLeavesTheTextAlone) {
    size_t cursor = 0;
    const std::string text = "Keep this.\n\nDelete this whole paragraph.\n\nKeep that.";
    openWithSide(text, json::object(), cursor);
    size_t sets = cursor;
    run(R"(
        oq.selectRange(12, 40);
        document.querySelector('.cm-content').focus();
        document.execCommand('delete');
        return 0;
    )");
    auto cut = nextSideSet("cuts", sets);
    ASSERT_TRUE(cut);
    ASSERT_EQ((*cut)["data"].size(), 1u);
    EXPECT_EQ((*cut)["data"][0]["text"], "Delete this whole paragraph.");

    // A picture the native side could not store.
    const std::string before = run("return document.querySelector('.cm-content').textContent;");
    run(R"(
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'shot.png', { type: 'image/png' }));
        document.querySelector('.cm-content').dispatchEvent(
            new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
        return 0;
    )");
    auto save = waitFor("saveImage", cursor);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->value("name", ""), "shot.png");
    EXPECT_EQ(save->value("doc", ""), kPath);
    EXPECT_FALSE(save->value("b64", "").empty());
    answer(*save, nullptr);
    pause(300ms);
    EXPECT_EQ(run("return document.querySelector('.cm-content').textContent;"), before);
    EXPECT_NE(run("return document.getElementById('notices').textContent;").get<std::string>().find("could not be stored"),
              std::string::npos);
}
