// The page's interface commands through a real window: stored preferences,
// menu flags, the drag strip's hot rectangles, spelling with the installed
// dictionary, look-up, context-menu hints, links, focus,
// and the web view's regrouped context menu.
#include "tests/support/web_view.h"
#include "tests/support/window_test.h"
#include "window/app_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace testsupport;
using nlohmann::json;

// These tests post page commands to a real window's web view and check what they leave in stored
// preferences, window fields and the fake application object, or what they answer. Commands that
// answer go through `request`; the silent ones go through `post`, which also fails on an
// unexpected reply. The derived fixture instead emits the web view's context-menu signal itself
// and reads the edited menu back, with table hints posted beforehand through the same command
// path.
class InterfaceCommands : public WindowTest {
protected:
    void SetUp() override {
        // Installed before the base set-up makes the window, so no address can reach the real
        // opener at any point in a test.
        setUrlOpener(&opener);
        WindowTest::SetUp();
    }
    // The opener is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { setUrlOpener(nullptr); }

    // Posts a command that never answers and checks that nothing came back.
    void post(const std::string& body) { EXPECT_EQ(repliesTo(*win, body), json::array()) << body; }

    // Null when nothing is stored, which compares unequal to an empty object.
    json prefs() { return app.ud().get("prefs").value_or(json()); }

    RecordingOpener opener;
};

TEST_F(InterfaceCommands, PrefStoresAndRemovesKeys) {
    post("{cmd: 'pref', id: 1, k: 'a', v: 1}");
    post("{cmd: 'pref', k: 'b', v: {x: [1, 'two']}}");
    post("{cmd: 'pref', k: 'c', v: false}");
    // False is kept as a value of its own; only null or a missing value removes a key.
    EXPECT_EQ(prefs(), json::parse(R"({"a": 1, "b": {"x": [1, "two"]}, "c": false})"));

    post("{cmd: 'pref', k: 'a'}");            // no value: removed
    post("{cmd: 'pref', k: 'c', v: null}");   // null: removed as well
    post("{cmd: 'pref', k: 7, v: 1}");        // no string key: nothing changes
    post("{cmd: 'pref', k: 'gone'}");         // removing what is not there
    EXPECT_EQ(prefs(), json::parse(R"({"b": {"x": [1, "two"]}})"));

    // The page sees the same store: what the commands left behind is what a later "init" hands
    // over.
    auto init = request(*win, "{cmd: 'init'}");
    ASSERT_TRUE(init);
    EXPECT_EQ((*init)["prefs"], prefs());
}

TEST_F(InterfaceCommands, PrefStartsFreshOverWhatIsNoDictionary) {
    // An array cannot take a string key, so the stored value is replaced by a new object holding
    // just the posted key.
    app.ud().set("prefs", json::array({1, 2}));
    post("{cmd: 'pref', k: 'a', v: 'x'}");
    EXPECT_EQ(prefs(), json::parse(R"({"a": "x"})"));
}

TEST_F(InterfaceCommands, StateSetsFlagsAndTellsTheMenu) {
    win->ui["old"] = true;
    const int before = app.menuStateChanges;
    // Each key besides cmd becomes a flag, even id and path. Only true and the number 1 count as
    // true, so 'yes' and 2 are stored as false rather than skipped. Flags not named in the
    // message, such as "old", keep their value.
    post("{cmd: 'state', id: 4, path: '/x.md', door: true, cuts: 'yes', focus: 1, read: 0, src: false, n: 2}");
    std::map<std::string, bool> want{{"old", true},  {"id", false},   {"path", false}, {"door", true},
                                     {"cuts", false}, {"focus", true}, {"read", false}, {"src", false},
                                     {"n", false}};
    EXPECT_EQ(win->ui, want);
    // One notification per message, however many flags it carried.
    EXPECT_EQ(app.menuStateChanges, before + 1);
}

TEST_F(InterfaceCommands, HotRectangles) {
    struct Case {
        const char* rects;
        std::vector<Rect> want;
    } cases[] = {
        {"[[0, 0, 40, 20], [1, 2, 3]]", {{0, 0, 40, 20}}},
        {"[[10.5, 2, 30, 24], [100, 0, 20, 20, 5], [200, 1, 2, 3]]", {{10.5, 2, 30, 24}, {200, 1, 2, 3}}},
        {"[[0, 0, 1, 1], [1, 'a', 2, 3]]", {}},  // one non-number: the list counts as absent
        {"[[0, 0, 1, 1], 5]", {}},
        {"'no list'", {}},
        {"[]", {}},
    };
    // A list with wrong lengths loses just those entries: of the lengths 4, 5 and 4 in the second
    // case, the first and third survive. An entry that is no list, or holds a non-number, empties
    // the whole result.
    for (const auto& c : cases) {
        win->hot = {{9, 9, 9, 9}};  // replaced every time
        post(std::string("{cmd: 'hot', id: 1, rects: ") + c.rects + "}");
        EXPECT_EQ(win->hot, c.want) << c.rects;
    }
    // A missing list clears the old rectangles too, so they do not linger.
    win->hot = {{9, 9, 9, 9}};
    post("{cmd: 'hot'}");
    EXPECT_TRUE(win->hot.empty());
}

TEST_F(InterfaceCommands, SpellingWithTheInstalledDictionary) {
    auto miss = request(*win, "{cmd: 'spell', word: 'recieve'}");
    ASSERT_TRUE(miss);
    EXPECT_EQ((*miss)["miss"], true);
    const json& guesses = (*miss)["guesses"];
    ASSERT_TRUE(guesses.is_array());
    EXPECT_LE(guesses.size(), 5u);
    // Searched for anywhere in the list, because the order of the guesses depends on the
    // dictionary.
    EXPECT_NE(std::find(guesses.begin(), guesses.end(), "receive"), guesses.end()) << guesses;

    // The whole answer is compared, so a word that is fine, empty, absent or not a string must
    // come back without a guesses key.
    for (const char* body : {"{cmd: 'spell', word: 'receive'}", "{cmd: 'spell', word: ''}", "{cmd: 'spell'}",
                             "{cmd: 'spell', word: 42}"})
        EXPECT_EQ(request(*win, body), json::parse(R"({"miss": false})")) << body;

    // An invented word, learned first, so that the next check passes only through the learning.
    EXPECT_EQ(request(*win, "{cmd: 'learnSpelling', word: 'zorbulax'}"),
              json::parse(R"({"learned": true, "word": "zorbulax"})"));
    EXPECT_EQ(request(*win, "{cmd: 'spell', word: 'zorbulax'}"), json::parse(R"({"miss": false})"));
    EXPECT_EQ(request(*win, "{cmd: 'learnSpelling'}"), json::parse(R"({"learned": false, "word": ""})"));
}

TEST_F(InterfaceCommands, LookUp) {
    EXPECT_EQ(request(*win, "{cmd: 'lookUp', text: 'serendipity', x: 10, y: 20}"),
              json::parse(R"({"shown": false, "text": "serendipity"})"));
    // A missing text is answered as an empty string, not as null.
    EXPECT_EQ(request(*win, "{cmd: 'lookUp'}"), json::parse(R"({"shown": false, "text": ""})"));
}

TEST_F(InterfaceCommands, ContextHints) {
    // Taken before posting, so the comparisons below prove that each command stamped its own time.
    const auto before = AppDelegate::Clock::now();
    post("{cmd: 'ctx', id: 1, kind: 'table'}");
    post("{cmd: 'ctxSel', id: 2, text: 'some words'}");
    EXPECT_EQ(app.ctxKind, "table");
    EXPECT_EQ(app.ctxSel, "some words");
    EXPECT_GE(app.ctxTime, before);
    EXPECT_GE(app.ctxSelTime, before);
    // A missing or non-string value overwrites the earlier hint with an empty string instead of
    // leaving it.
    post("{cmd: 'ctx'}");
    post("{cmd: 'ctxSel', text: 3}");
    EXPECT_EQ(app.ctxKind, "");
    EXPECT_EQ(app.ctxSel, "");
}

TEST_F(InterfaceCommands, OpenURLOpensOnlyWebAndMailAddresses) {
    for (const char* url : {"'javascript:alert(1)'", "'file:///etc/passwd'", "'example.com'", "42",
                            "'noravi-app://app/index.html'", "'HTTPS://example.com/a b'",
                            "'mailto:a@example.com'", "'http://example.com/50%off'"})
        post(std::string("{cmd: 'openURL', id: 1, url: ") + url + "}");
    post("{cmd: 'openURL'}");
    // Three of the nine posts get through, in order. The scheme is matched without regard to case
    // and written in lower case, the space becomes %20, and a percent sign that starts no valid
    // escape becomes %25.
    std::vector<std::string> want{"https://example.com/a%20b", "mailto:a@example.com",
                                  "http://example.com/50%25off"};
    EXPECT_EQ(opener.opened, want);
}

TEST_F(InterfaceCommands, FocusAndPresentHandTheKeyboardBack) {
    GtkWidget* view = GTK_WIDGET(win->web());
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(view));
    struct Case {
        const char* body;
        bool focused;
    } cases[] = {
        {"{cmd: 'focus', on: true}", false},  {"{cmd: 'focus', on: false}", true},
        {"{cmd: 'focus'}", true},             {"{cmd: 'focus', on: 'no'}", true},
        {"{cmd: 'present', on: true}", false}, {"{cmd: 'present', on: true, lights: true}", false},
        {"{cmd: 'present', on: false}", true},
    };
    for (const auto& c : cases) {
        // Focus is cleared before each case, so a focused view can only be the work of that
        // command. A missing or non-boolean "on" counts as off and returns the focus.
        gtk_window_set_focus(window, nullptr);
        post(c.body);
        EXPECT_EQ(gtk_widget_is_focus(view) != 0, c.focused) << c.body;
    }
}

// The real web view's context-menu signal: a menu WebKit would have offered
// comes out regrouped, and the new items reach the application.
class ContextMenuSignal : public InterfaceCommands {
protected:
    // What the menu holds: "-" for a separator, the stock action's number for
    // WebKit's items, the action name for ours, "sub(n)" for a submenu.
    static std::vector<std::string> describe(WebKitContextMenu* menu) {
        std::vector<std::string> out;
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            // Separators and submenus are sorted out first; what is left is either a stock item or
            // one whose GAction supplies the name.
            if (webkit_context_menu_item_is_separator(item))
                out.push_back("-");
            else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item))
                out.push_back("sub(" + std::to_string(webkit_context_menu_get_n_items(sub)) + ")");
            else if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_CUSTOM)
                out.push_back(std::to_string(webkit_context_menu_item_get_stock_action(item)));
            else
                out.push_back(g_action_get_name(webkit_context_menu_item_get_gaction(item)));
        }
        return out;
    }

    // Emits the signal as WebKit does on a right click, with these items.
    platform::GRef<WebKitContextMenu> open(std::initializer_list<WebKitContextMenuAction> actions) {
        auto menu = platform::adoptGRef(webkit_context_menu_new());
        for (auto a : actions)
            webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_from_stock_action(a));
        // A plain document hit, so no link, image or editable context is reported to the handler.
        auto hit = platform::adoptGRef(
            WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context",
                                                WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr)));
        gboolean handled = FALSE;
        // Handlers edit this menu in place, so the returned menu is the regrouped one.
        g_signal_emit_by_name(win->web(), "context-menu", menu.get(), hit.get(), &handled);
        EXPECT_FALSE(handled);  // the menu is still shown
        return menu;
    }
};

TEST_F(ContextMenuSignal, RegroupsWhatWebKitOffered) {
    auto menu = open({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                      WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
    const std::string paste = std::to_string(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
    // Paste stays WebKit's own item, copy is replaced by an application item, and the other three
    // offered actions disappear.
    std::vector<std::string> want{"noravi-menu", "-",           "noravi-copy", paste,        "-",
                                  "noravi-menu", "noravi-menu", "noravi-menu", "noravi-menu"};
    EXPECT_EQ(describe(menu.get()), want);

    // Our items go through the application's generic menu command.
    GAction* bold = webkit_context_menu_item_get_gaction(webkit_context_menu_get_item_at_position(menu.get(), 5));
    // Position 5, counted from zero, is the first item after the second separator. The string
    // parameter names the command that the application receives.
    g_action_activate(bold, g_variant_new_string("bold"));
    EXPECT_EQ(app.calls.back(), "menu bold");
}

TEST_F(ContextMenuSignal, TableOnlyOncePerFreshHint) {
    // The hint must arrive before the signal, since the menu is built from what the application
    // holds at that moment.
    post("{cmd: 'ctx', kind: 'table'}");
    auto first = open({WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    const std::string paste = std::to_string(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
    // The table submenu and its separator go in front. No copy item appears, because copy was not
    // among the offered actions.
    std::vector<std::string> want{"sub(11)",     "-",           "noravi-menu", "-",          paste, "-",
                                  "noravi-menu", "noravi-menu", "noravi-menu", "noravi-menu"};
    EXPECT_EQ(describe(first.get()), want);
    // Using the hint clears it, so the second menu below has no table submenu.
    EXPECT_EQ(app.ctxKind, "");

    auto second = open({WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    EXPECT_EQ(describe(second.get()).front(), "noravi-menu");

    // An old hint is neither offered nor cleared.
    app.ctxKind = "table";
    // Two seconds is past the hint's lifetime; the kind is still set, so age alone keeps the
    // submenu out.
    app.ctxTime = AppDelegate::Clock::now() - std::chrono::seconds(2);
    auto late = open({});
    EXPECT_EQ(describe(late.get()).front(), "noravi-menu");
    EXPECT_EQ(app.ctxKind, "table");
}

}  // namespace
