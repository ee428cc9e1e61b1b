// The editor page in a real web view, with the test playing the native side:
// window.oq is complete, "init" is answered and "ready" follows once, typing
// is saved with the stamp of the last answer as base, flush answers, and the
// read view shows hostile Markdown without anything that could run, and the
// export calls render the open document; with its "benchmark" preference
// the page reports its timings through "log".
#include "tests/window/editor_page_fixture.h"

using namespace pagetest;

TEST_F(EditorPage, HasEveryPageFunctionAndReportsReadyOnceAfterInit) {
    auto r = callAsync(web.view(), R"(
        const names = ['resolve', 'copyOut', 'flush', 'setFull', 'pathGone', 'listsChanged',
            'setFolder', 'pathMoved', 'selectRange', 'openPath', 'setLook', 'setTabbed',
            'downloaded', 'external', 'goneElsewhere', 'listChanged', 'conflict', 'menu',
            'pastePlain', 'exportDocx', 'exportHTML', 'exportText', 'preparePrint', 'printText'];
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
    // The read view comes up once its text is rendered, and the math once
    // KaTeX is in.
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "!document.getElementById('reader').hidden && "
                                      "!!document.querySelector('#reader .katex')");
        return v.ok && v.value == true;
    }, kWait)) << "the read view never showed its math";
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

TEST_F(EditorPage, CopyOutCarriesTheHtmlAndCutRemovesTheSelection) {
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/c.md", "alpha **beta**", {{"m", 1.0}, {"s", 14}}, cursor);
    // Nothing selected: the web view copies on its own.
    auto none = evaluate(web.view(), "oq.copyOut(false)", kWait);
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null()) << none.value.dump();

    ASSERT_TRUE(evaluate(web.view(), "void oq.menu('selectAll')", kWait).ok);
    // The HTML comes from the renderer, which loads by itself after the text
    // is painted; a copy asked for sooner waits for it, as the native side
    // does.
    auto copy = callAsync(web.view(), "return await oq.copyOut(false);", json::object(), kWait);
    ASSERT_TRUE(copy.ok) << copy.error;
    EXPECT_EQ(copy.value.value("text", ""), "alpha **beta**");
    EXPECT_NE(copy.value.value("html", "").find("<strong>beta</strong>"), std::string::npos) << copy.value.dump();
    EXPECT_EQ(copy.value.value("own", false), true);

    auto cut = callAsync(web.view(), "return await oq.copyOut(true);", json::object(), kWait);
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
    EXPECT_FALSE(html.value.contains("pieces")) << "a short result comes whole";
    const std::string text = html.value.value("text", "");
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
    ASSERT_TRUE(docx.ok && docx.value.is_object() && docx.value["text"].is_string()) << docx.value.dump();
    EXPECT_EQ(docx.value["text"].get<std::string>().rfind("UEsDB", 0), 0u) << "a zip file in base64";

    // The PDF gets the document as it stands, for a view of its own: the
    // editor stays as it is.
    auto print = callAsync(web.view(),
                           "return await oq.preparePrint({paper: 'a4', header: false, footer: true,"
                           " h1break: true, hrbreak: true});", json::object(), kWait);
    ASSERT_TRUE(print.ok) << print.error;
    EXPECT_EQ(print.value["text"], "# Export title\n\nText $x^2$ and ![pic](p.png)\n\n## Second\n\n---\n\nEnd\n");
    EXPECT_EQ(print.value["pieces"], 1);
    EXPECT_EQ(print.value["env"]["docPath"], "/tmp/noravi-page-test/e.md");
    auto shown = evaluate(web.view(), "getComputedStyle(document.getElementById('main')).display", kWait);
    EXPECT_EQ(shown.value, "flex");
    // A long text comes in pieces, which make up the text as it stood when
    // it was asked for, whatever is typed meanwhile.
    auto pieces = callAsync(web.view(), R"(
        // The editor's view, as CodeMirror ties it to its content element.
        const content = document.querySelector('.cm-content');
        const view = (content.cmTile ?? content.cmView).view;
        const line = 'A line of a long book, with an emoji \u{1F600} in it.\n';
        view.dispatch({changes: {from: 0, insert: line.repeat(60000)}});
        const asked = view.state.doc.toString();
        const first = await oq.preparePrint({});
        view.dispatch({changes: {from: 0, insert: 'Typed meanwhile. '}});
        let text = first.text;
        for (let i = 1; i < first.pieces; i++) text += (await oq.printText(first.id, i)).text;
        let again = true;
        try { await oq.printText(first.id, 1); } catch { again = false; }
        return [first.pieces, text === asked, again];
    )", json::object(), kWait);
    ASSERT_TRUE(pieces.ok) << pieces.error;
    ASSERT_TRUE(pieces.value.is_array()) << pieces.value.dump();
    EXPECT_GT(pieces.value[0], 1);
    EXPECT_EQ(pieces.value[1], true) << "the pieces are the text as it stood";
    EXPECT_EQ(pieces.value[2], false) << "a text handed over whole is not kept";
    // A long export result comes back in pieces too, each asked for once.
    auto result = callAsync(web.view(), R"(
        const first = await oq.exportHTML({});
        let text = first.text;
        for (let i = 1; i < first.pieces; i++) text += (await oq.exportText(first.id, i)).text;
        let again = true;
        try { await oq.exportText(first.id, 1); } catch { again = false; }
        return [first.pieces, text.startsWith('<!doctype html>'), text.trimEnd().endsWith('</html>'),
                (text.match(/A line of a long book/g) ?? []).length, again];
    )", json::object(), kWait);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.value.is_array()) << result.value.dump();
    EXPECT_GT(result.value[0], 1);
    EXPECT_EQ(result.value[1], true);
    EXPECT_EQ(result.value[2], true);
    EXPECT_EQ(result.value[3], 60000) << "every line of the text is in the pieces once";
    EXPECT_EQ(result.value[4], false) << "a result handed over whole is not kept";
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// The HTML export cleans a long document as the parser gives it: the page
// never holds the whole document's tree, and a node the parser may still
// add to waits until it is done with it, across the pieces the text is
// parsed in: paragraphs that do not belong in an open table go before it,
// into the one put there last, and a block left open takes what follows.
TEST_F(EditorPage, AnHtmlExportIsCleanedAsItIsParsedWithNothingLostAcrossPieces) {
    size_t cursor = 0;
    startWith("/tmp/noravi-page-test/long.md", "# Long\n", {{"m", 1.0}, {"s", 7}}, cursor);
    auto r = callAsync(web.view(), R"js(
        const content = document.querySelector('.cm-content');
        const view = (content.cmTile ?? content.cmView).view;
        const para = (what, i) => `${what} ${i} ` + 'word '.repeat(30) + `end of ${what} ${i}.`;
        const many = (what, n, tail = '') => Array.from({length: n}, (_, i) => para(what, i) + tail).join('\n\n');
        view.dispatch({changes: {from: 0, to: view.state.doc.length, insert:
            '# Long\n\n<table><tr><td>cell</td></tr>\n\n' + many('Stray', 1500) + '\n\n</table>\n\n' +
            '<div class="box">\n\n' + many('Inside', 1500) + '\n\n</div>\n\n' +
            many('Plain', 3000, ' <a href="javascript:alert(1)">x</a>') + '\n'}});
        // Every document parsed into meanwhile, and the most top-level
        // nodes any of them held at a time.
        const docs = [];
        const make = document.implementation.createHTMLDocument;
        document.implementation.createHTMLDocument = function (...args) {
            const made = make.apply(this, args);
            docs.push(made);
            return made;
        };
        let most = 0;
        const watch = setInterval(() => {
            for (const d of docs) most = Math.max(most, d.body?.childNodes.length ?? 0);
        }, 0);
        let html = '';
        try {
            const first = await oq.exportHTML({});
            html = first.text;
            for (let i = 1; i < (first.pieces ?? 1); i++) html += (await oq.exportText(first.id, i)).text;
        } finally {
            clearInterval(watch);
            document.implementation.createHTMLDocument = make;
        }
        // Which of each kind of paragraph came whole, in order.
        const whole = (what) => [...html.matchAll(new RegExp(`<p[^>]*>${what} (\\d+) (?:word ){30}end of ${what} (\\d+)\\.`, 'g'))]
            .map((m) => (m[1] === m[2] ? Number(m[1]) : -1));
        const inOrder = (list, n) => (list.length === n && list.every((v, i) => v === i)) || `${list.length} of ${n}`;
        const table = html.indexOf('<table>');
        const box = html.indexOf('<div class="box">');
        return {
            most, parsedInto: docs.length,
            stray: inOrder(whole('Stray'), 1500), inside: inOrder(whole('Inside'), 1500), plain: inOrder(whole('Plain'), 3000),
            strayBeforeTable: table > html.lastIndexOf('end of Stray 1499.') && html.includes('<td>cell</td>'),
            insideTheBox: box >= 0 && box < html.indexOf('Inside 0 ') && html.indexOf('</div>', box) > html.indexOf('end of Inside 1499.'),
            scripted: html.includes('javascript:'),
        };
    )js", json::object(), kWait);
    ASSERT_TRUE(r.ok) << r.error;
    const json& v = r.value;
    EXPECT_GE(v.value("parsedInto", 0), 1) << v.dump();
    EXPECT_EQ(v["stray"], true) << "paragraphs put before an open table came whole and in order";
    EXPECT_EQ(v["strayBeforeTable"], true) << v.dump();
    EXPECT_EQ(v["inside"], true) << "a block left open kept every paragraph";
    EXPECT_EQ(v["insideTheBox"], true) << v.dump();
    EXPECT_EQ(v["plain"], true);
    EXPECT_EQ(v["scripted"], false) << "the text was cleaned";
    // The body has about 9,000 top-level nodes; a piece parsed at a time
    // adds several hundred at most before they are cleaned and taken out.
    EXPECT_LT(v.value("most", 1 << 30), 2000) << "the page held the whole document's tree";
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// ---- the writer's side data, against the page's own rules ----------------

TEST_F(EditorPage, TheBenchmarkPreferenceReportsLoadAndTreeTimesThroughLog) {
    size_t cursor = 0;
    const json tree = json::parse(R"([
        {"name": "a", "path": "/tmp/noravi-page-test/a", "dir": true, "mtime": 1, "ctime": 1,
         "children": [{"name": "b.md", "path": "/tmp/noravi-page-test/a/b.md", "dir": false, "mtime": 1, "ctime": 1}]},
        {"name": "long.md", "path": "/tmp/noravi-page-test/long.md", "dir": false, "mtime": 1, "ctime": 1}])");
    answerInit(initState({{"open", "/tmp/noravi-page-test/long.md"}, {"blank", false}, {"tree", tree},
                          {"prefs", {{"benchmark", true}}}}), cursor);
    auto read = waitFor("read", cursor);
    ASSERT_TRUE(read);
    answer(*read, {{"text", "# Long\n\nText.\n"}, {"mtime", 1.0}, {"stamp", {{"m", 1.0}, {"s", 14}}},
                   {"eol", "\n"}, {"bom", false}, {"enc", "UTF-8"}});
    waitReady(cursor);
    std::string load, tree3;
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& m : web.messages()) {
            const std::string msg = m.value("cmd", "") == "log" ? m.value("msg", "") : "";
            if (msg.rfind("bench load-to-editable ms=", 0) == 0)
                load = msg;
            if (msg.rfind("bench tree-apply nodes=3 ms=", 0) == 0)
                tree3 = msg;
        }
        return !load.empty() && !tree3.empty();
    }, kWait)) << "no timings reported";
    EXPECT_NE(load.find(" chars=14"), std::string::npos) << load;
}
