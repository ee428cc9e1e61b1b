// The writer's side data in the real page, with the test playing the native
// side: foreign pastes kept with their place, own copies marked and carrying
// their foreign parts, own-words marks, thoughts with deletion records, cuts
// of whole paragraphs, and a picture that could not be stored.
#include "tests/window/editor_page_fixture.h"

using namespace pagetest;

namespace {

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

// The helpers share one way of reading: a cursor is an index into the list of messages the page
// has sent, and waitFor moves it past the message it returns. A test that looks for two kinds of
// message whose order is open gives each search its own copy of the cursor, since a search never
// goes back to what it passed over.
class SidePage : public EditorPage {
protected:
    // Opens `text` with this side object, answering its "sideGet".
    void openWithSide(const std::string& text, const json& side, size_t& cursor) {
        startWith(kPath, text, {{"m", 1.0}, {"s", static_cast<int>(text.size())}}, cursor);
        // Searching starts at the first message, not at the caller's cursor, because startWith may
        // already have moved that past the request. The caller's cursor is left where startWith
        // put it.
        size_t at = 0;
        for (;;) {
            auto get = waitFor("sideGet", at);
            ASSERT_TRUE(get) << "the page did not ask for its side data";
            // An empty kind asks for the whole side object. A request with no kind at all reads as
            // "x" here, so it counts as one of the others.
            if (get->value("kind", "x").empty()) {
                EXPECT_EQ(get->value("path", ""), kPath);
                answer(*get, side);
                break;
            }
            // Requests for other kinds get null, so they do not stay open while the loop looks for
            // the one that matters.
            answer(*get, nullptr);
        }
        // No message tells that the page has taken the side data in, so it gets a moment before
        // the test acts on it.
        pause(200ms);
    }

    // The next "sideSet" of this kind.
    std::optional<json> nextSideSet(const std::string& kind, size_t& from) {
        // Each "sideSet" on the way is answered true, also those of other kinds, so the page sees
        // its saves succeed. The ones passed over are gone for this cursor: a test that wants two
        // kinds through the same cursor must ask for them in the order they are sent. A wait that
        // runs out gives nullopt.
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
        // The body runs as a function body, so it needs a return to hand a value back. A failed
        // script is only recorded with EXPECT, as ASSERT cannot be used in a function that returns
        // a value; the caller goes on with whatever came back.
        auto r = callAsync(web.view(), body, json::object(), kWait);
        EXPECT_TRUE(r.ok) << r.error;
        return r.value;
    }

    // Pastes text at a position as the keyboard would; answers the page's
    // "clipInfo" question that follows (for the test to answer).
    std::optional<json> paste(int at, const std::string& text, size_t& cursor) {
        // An empty selection at the position makes the paste insert without replacing anything.
        // Dumping the text as JSON quotes and escapes it into a valid script string, and clipEvent
        // is declared anew since each run has its own scope.
        run(std::string(kClipEvent) + "oq.selectRange(" + std::to_string(at) + ", " + std::to_string(at) +
            "); clipEvent('paste', " + json(text).dump() + "); return 0;");
        return waitFor("clipInfo", cursor);
    }

    static constexpr char kPath[] = "/tmp/noravi-page-test/side.md";
};

}  // namespace

TEST_F(SidePage, ForeignPasteIsKeptAsElsewhereWithItsPlaceAndOwnCopiesAreNot) {
    size_t cursor = 0;
    openWithSide("Start.\n\n", json::object(), cursor);
    // Kept from before the paste, so that a save sent while the questions below are being answered
    // is still found.
    size_t sets = cursor;
    // The text goes in at once; the clipboard then says whose it is.
    auto info = paste(8, "Words from a web page.", cursor);
    ASSERT_TRUE(info);
    // The lines are separate elements, so textContent runs them together without the two line
    // breaks.
    EXPECT_EQ(run("return document.querySelector('.cm-content').textContent;"),
              "Start.Words from a web page.");
    // Neither internal nor with foreign parts: the page must now ask whether the writer has these
    // words already. Only the false below makes the paste count as foreign.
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
    // A fresh copy of the cursor, so the provenance is found even if it came before the
    // "elsewhere" save and was passed over there.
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
    // The next question being about " found" also shows that " mine", pasted first, raised none.
    auto again = waitFor("ownWords", cursor);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value("text", ""), " found");
    answer(*again, true);
    // That nothing is sent can only be seen by waiting; a delayed save has this long to show up.
    pause(1500ms);
    for (size_t i = quiet; i < web.messages().size(); ++i) {
        EXPECT_NE(web.messages()[i].value("cmd", ""), "sideSet") << web.messages()[i].dump();
        EXPECT_NE(web.messages()[i].value("cmd", ""), "clipInfo");
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SidePage, CopiesAreMarkedOwnAndCarryTheirForeignParts) {
    size_t cursor = 0;
    // The stored position is one too low on purpose of the check: "quoted words" starts at 5 in
    // the text, not at 4. The copy below must report 5 to 17, so the place has to come from the
    // text and its surroundings.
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
    // Here the extra data is a JSON text inside the message, while the "clipInfo" answer below
    // gives it as an object.
    auto ext = json::parse(write->value("ext", "{}"), nullptr, false);
    EXPECT_EQ(ext["foreign"], json::parse("[[5, 17]]")) << write->dump();

    // Pasting that own copy elsewhere keeps its foreign part marked there.
    size_t sets = cursor;
    auto info = paste(21, " Mine quoted words end", cursor);
    ASSERT_TRUE(info);
    // The pasted text has a leading space, which shifts the foreign part from 5 to 17 to 6 to 18.
    // Pasted at 21, it starts at 21 + 6 = 27 in the document.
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
    // With position -1 the entry has no usable place, so the mark must be found by its text alone.
    const json side = {{"v", 1}, {"door", true}, {"doorAt", 5}, {"colw", 300}, {"name", "manual"},
        {"provenance", json::array({{{"id", "m0"}, {"pos", -1}, {"text", "pasted words here"},
                                     {"before", ""}, {"after", ""}}})}};
    openWithSide("My intro. pasted words here. My outro.", side, cursor);
    const std::string marks = R"(
        return [...document.querySelectorAll('.oq-foreign')].map((e) => e.textContent).join('|');
    )";
    EXPECT_EQ(run(marks), "pasted words here");
    bool reportedDoor = false;
    // Later messages overwrite earlier ones, so the last "state" that names the mode decides.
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
    // The script could use an index into textContent as a document position only because this text
    // is a single line.
    EXPECT_EQ(run(marks), "pasted|here");

    // Turning the mode off stores the whole side object with the new time.
    size_t sets = cursor;
    ASSERT_TRUE(evaluate(web.view(), "oq.guard.toggleDoor()").ok);
    auto whole = nextSideSet("", sets);
    ASSERT_TRUE(whole);
    const json& data = (*whole)["data"];
    EXPECT_EQ(data["door"], false);
    // The side object was opened with the time 5, so a greater value shows that the switch was
    // stamped anew.
    EXPECT_GT(data["doorAt"].get<double>(), 5);
    EXPECT_EQ(data["colw"], 300);
    EXPECT_EQ(data["provenance"].size(), 1u);
    EXPECT_FALSE(data.contains("name")) << "the stored name stays the native side's";
    EXPECT_EQ(run(marks), "");
}

TEST_F(SidePage, ThoughtsAreAddedAndDeletedWithAGoneRecord) {
    size_t cursor = 0;
    // The stored thoughts are not a list; the page must cope and start from an empty one, which is
    // why the first save holds one entry.
    openWithSide("One passage to note.\n\nAnother.", {{"v", 1}, {"thoughts", "not a list"}}, cursor);
    size_t sets = cursor;
    ASSERT_TRUE(evaluate(web.view(), "oq.selectRange(4, 11); void oq.menu('addThought')").ok);
    // The dialog needs time to open before the script can fill in its input.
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
    // This goes on from the same cursor, so it relies on the page sending the emptied list before
    // the deletion record.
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
    // The first paragraph and its blank line take 12 characters and the second has 28, so 12 to 40
    // selects exactly the whole paragraph without the breaks around it.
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
    // Null is how the native side says that the picture was not stored; the page must then show a
    // notice and insert nothing.
    answer(*save, nullptr);
    pause(300ms);
    EXPECT_EQ(run("return document.querySelector('.cm-content').textContent;"), before);
    EXPECT_NE(run("return document.getElementById('notices').textContent;").get<std::string>().find("could not be stored"),
              std::string::npos);
}
