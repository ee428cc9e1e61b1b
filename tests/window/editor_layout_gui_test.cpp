// The editor page laid out in a real web view, with the test playing the
// native side: where the text is on screen after a restart, what a block
// inserted at the bottom of the window shows, what the controls floating at
// the bottom right leave of the text, how wide the text is beside a side
// column, and what focus leaves on screen.
#include "tests/window/editor_page_fixture.h"

#include <sstream>

using namespace pagetest;

namespace {

constexpr char kPath[] = "/tmp/noravi-page-test/layout.md";

// A text whose paragraphs wrap to different numbers of lines, so the
// editor's estimate of the height of text it has not drawn is off.
std::string longText() {
    std::ostringstream out;
    out << "# Long\n\n";
    for (int i = 0; i < 240; ++i) {
        if (i % 20 == 0)
            out << "## Part " << i / 20 + 1 << "\n\n";
        out << "Paragraph " << i << ".";
        for (int w = 0; w < (i * 37) % 90; ++w)
            out << " word";
        out << "\n\n";
    }
    return out.str();
}

// The line at the top edge of the editor's window: its text and how far
// above the edge it starts.
constexpr char kTopLine[] = R"(
    const scroller = document.querySelector('.cm-scroller');
    const box = scroller.getBoundingClientRect();
    const content = document.querySelector('.cm-content').getBoundingClientRect();
    const at = document.elementFromPoint(content.left + content.width / 2, box.top + 1);
    const line = at && at.closest('.cm-line');
    if (!line) return null;
    return { text: line.textContent.slice(0, 40), above: Math.round(box.top - line.getBoundingClientRect().top) };
)";

class EditorLayout : public EditorPage {
protected:

    // Whether `script` comes to answer `want` (the page lays out and paints
    // in its own time); the last answer otherwise.
    testing::AssertionResult comesTo(const char* script, const json& want) {
        json last;
        if (spinUntil([&] {
                auto v = callAsync(web.view(), script, json::object(), kWait);
                last = v.ok ? v.value : json(v.error);
                return v.ok && v.value == want;
            }, 20s))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "want " << want.dump() << ", have " << last.dump();
    }
};

TEST_F(EditorLayout, AfterARestartTheTextIsWhereItWas) {
    const std::string text = longText();
    size_t cursor = 0;
    startWith(kPath, text, {{"m", 1.0}, {"s", 5}}, cursor);

    // The writer scrolls down through half the text, a screen at a time, and
    // clicks into a line in the middle of the window.
    auto scrolled = callAsync(web.view(), R"(
        const scroller = document.querySelector('.cm-scroller');
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        while (scroller.scrollTop < scroller.scrollHeight / 2) {
            scroller.scrollTop += scroller.clientHeight * 0.8;
            await frame();
        }
        scroller.scrollTop += 37;
        await frame();
        const box = scroller.getBoundingClientRect();
        const x = box.left + box.width / 2, y = box.top + box.height / 2;
        const target = document.elementFromPoint(x, y);
        for (const type of ['mousedown', 'mouseup'])
            target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
        await frame();
        return scroller.scrollTop;
    )", json::object(), kWait);
    ASSERT_TRUE(scrolled.ok) << scrolled.error;
    // What the native side stores: the page's report of the click (the
    // caret was at the start until then).
    std::optional<json> doc;
    size_t seen = cursor;
    while ((doc = waitFor("doc", seen)) && doc->value("sel", 0) == 0) {
    }
    ASSERT_TRUE(doc) << "the page never reported the click";
    auto top = callAsync(web.view(), kTopLine, json::object(), kWait);
    ASSERT_TRUE(top.ok) << top.error;
    const json before = top.value;
    ASSERT_FALSE(before.is_null());

    // The next start: a new page, told the caret and scroll position stored.
    cursor = web.messages().size();
    auto load = loadAndWait(web.view(), kPageURL, kWait);
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "typeof oq === 'object'");
        return v.ok && v.value == true;
    }, kWait));
    answerInit(initState({{"open", kPath}, {"blank", false},
                          {"restore", {{"sel", (*doc)["sel"]}, {"scroll", (*doc)["scroll"]}}}}), cursor);
    auto read = waitFor("read", cursor);
    ASSERT_TRUE(read);
    answer(*read, {{"text", text}, {"mtime", 1.0}, {"stamp", {{"m", 1.0}, {"s", 5}}}, {"eol", "\n"},
                   {"bom", false}, {"enc", "UTF-8"}});
    waitReady(cursor);
    EXPECT_TRUE(comesTo(kTopLine, before));
}

TEST_F(EditorLayout, ATableInsertedAtTheBottomOfTheWindowIsShownWhole) {
    size_t cursor = 0;
    startWith(kPath, longText(), {{"m", 1.0}, {"s", 5}}, cursor);
    // The caret at the end of the text, its line at the bottom of the window.
    auto placed = callAsync(web.view(), R"(
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        oq.selectRange(1e9, 1e9);
        await frame();
        const scroller = document.querySelector('.cm-scroller');
        const cursor = () => document.querySelector('.cm-cursor').getBoundingClientRect();
        scroller.scrollTop -= scroller.getBoundingClientRect().bottom - cursor().bottom - 10;
        await frame();
        return scroller.getBoundingClientRect().bottom - cursor().bottom;
    )", json::object(), kWait);
    ASSERT_TRUE(placed.ok) << placed.error;
    ASSERT_LT(placed.value.get<double>(), 40) << "the caret is not at the bottom";

    // "/table" typed, and the slash menu's first entry clicked.
    typeText("/table");
    ASSERT_TRUE(spinUntil([&] {
        auto v = evaluate(web.view(), "!!document.querySelector('.oq-slash li[aria-selected]')");
        return v.ok && v.value == true;
    }, kWait)) << "the slash menu never showed";
    ASSERT_TRUE(evaluate(web.view(), R"(
        document.querySelector('.oq-slash li[aria-selected]').dispatchEvent(
            new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 })); 0)").ok);

    // Every line of the table is inside the window.
    const char* const shown = R"(
        const box = document.querySelector('.cm-scroller').getBoundingClientRect();
        const lines = [...document.querySelectorAll('.cm-line')].filter((l) => l.textContent.startsWith('|'));
        if (lines.length !== 4) return 'lines: ' + lines.length;
        const r = lines.map((l) => l.getBoundingClientRect());
        return r[0].top >= box.top && r[3].bottom <= box.bottom ? 'whole' : JSON.stringify([box.bottom, r[3].bottom]);
    )";
    EXPECT_TRUE(comesTo(shown, "whole"));
}

TEST_F(EditorLayout, TheControlsAtTheBottomRightLeaveTheLineEndsClear) {
    size_t cursor = 0;
    startWith(kPath, longText(), {{"m", 1.0}, {"s", 5}}, cursor);
    // The column of text ends left of the controls with the side column
    // open, with the full text width, and in the read view.
    const char* const clear = R"(
        const reader = document.getElementById('reader');
        const content = document.querySelector('.cm-content');
        const right = !reader.hidden
            ? Math.max(...[...reader.querySelectorAll(':scope > p')].map((p) => p.getBoundingClientRect().right))
            : content.getBoundingClientRect().right - parseFloat(getComputedStyle(content).paddingRight);
        const corner = document.getElementById('corner').getBoundingClientRect();
        return corner.width > 0 && right > 0 && right <= corner.left ? 'clear' : JSON.stringify([right, corner.left]);
    )";
    for (const char* setup : {"oq.menu('thoughts')", "oq.setLook({width: 'full'}, [])", "oq.menu('read')",
                              "oq.setLook({width: 'standard'}, [])"}) {
        SCOPED_TRACE(setup);
        ASSERT_TRUE(evaluate(web.view(), std::string(setup) + "; 0", kWait).ok);
        EXPECT_TRUE(comesTo(clear, "clear"));
    }
}

// A side column open beside a column of text wider than the room left: the
// text takes that room but for its margins, whatever its width setting, so
// "Wide" is never narrower than "Standard"; in the editor and in the read
// view alike.
TEST_F(EditorLayout, ASideColumnLeavesTheTextAllTheRoomThereIs) {
    size_t cursor = 0;
    startWith(kPath, longText(), {{"m", 1.0}, {"s", 5}}, cursor);
    ASSERT_TRUE(evaluate(web.view(), "oq.menu('thoughts'); 0", kWait).ok);
    // The room the text has, the width it takes and the margins it keeps
    // (its left padding and the room of the controls at the bottom right).
    const char* const widths = R"(
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await frame();
        const corner = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--corner-room'));
        const reader = document.getElementById('reader');
        if (!reader.hidden) {
            const p = reader.querySelector(':scope > p').getBoundingClientRect().width;
            return { text: p, room: reader.clientWidth, margins: parseFloat(getComputedStyle(reader).paddingLeft) + corner };
        }
        const content = document.querySelector('.cm-content');
        const style = getComputedStyle(content);
        const text = content.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const room = document.querySelector('.cm-scroller').clientWidth;
        return { text, room, margins: parseFloat(style.paddingLeft) + corner };
    )";
    for (const char* shown : {"editor", "read view"}) {
        for (const char* sidebar : {"shown", "hidden"}) {
            double standard = 0;
            for (const std::string width : {"standard", "wide"}) {
                SCOPED_TRACE(width + " in the " + shown + ", sidebar " + sidebar);
                ASSERT_TRUE(evaluate(web.view(), "oq.setLook({width: '" + width + "'}, []); 0", kWait).ok);
                auto w = callAsync(web.view(), widths, json::object(), kWait);
                ASSERT_TRUE(w.ok) << w.error;
                const double text = w.value["text"].get<double>(), room = w.value["room"].get<double>();
                ASSERT_LT(room, 704) << "the room is as wide as the text wants";
                EXPECT_GE(text, room - w.value["margins"].get<double>() - 1) << w.value.dump();
                if (width == "standard")
                    standard = text;
                else
                    EXPECT_GE(text, standard);
            }
            ASSERT_TRUE(evaluate(web.view(), "oq.menu('sidebar'); 0", kWait).ok);
        }
        ASSERT_TRUE(evaluate(web.view(), "oq.menu('read'); 0", kWait).ok);
    }
}

TEST_F(EditorLayout, FocusHidesEverythingButTheText) {
    size_t cursor = 0;
    startWith(kPath, longText(), {{"m", 1.0}, {"s", 5}}, cursor);
    // What shows: the sidebar, the top strip, the side column, the controls
    // at the bottom right and the text.
    const char* const showing = R"(
        const shown = (id) => {
            const el = document.getElementById(id);
            const r = el.getBoundingClientRect();
            return !el.hidden && getComputedStyle(el).display !== 'none' && r.width > 0 &&
                getComputedStyle(el).opacity !== '0';
        };
        const text = document.querySelector('.cm-content').getBoundingClientRect();
        return ['sidebar', 'strip', 'panel', 'corner'].filter(shown).concat(text.width > 0 ? ['text'] : []).join(' ');
    )";
    ASSERT_TRUE(evaluate(web.view(), "oq.menu('thoughts'); 0", kWait).ok);
    EXPECT_TRUE(comesTo(showing, "sidebar strip panel corner text"));
    ASSERT_TRUE(evaluate(web.view(), "oq.menu('focus'); 0", kWait).ok);
    EXPECT_TRUE(comesTo(showing, "text"));
    // Asking for the side column ends focus; everything is back.
    ASSERT_TRUE(evaluate(web.view(), "oq.menu('thoughts'); 0", kWait).ok);
    EXPECT_TRUE(comesTo(showing, "sidebar strip panel corner text"));
}

}  // namespace
