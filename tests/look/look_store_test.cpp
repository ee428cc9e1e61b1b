// The look store: loading, saving, the page's "look" command and snippets.
#include "look/look_store.h"

#include "store/fileio.h"
#include "store/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Gives each test a fresh in-memory settings store and a LookStore whose listener records each
// notice. The snippets live in a file outside that settings store, so they need clearing
// separately.
class Look : public ::testing::Test {
protected:
    void SetUp() override {
        ud = platform::makeMemoryDefaults();
        // The file outlives a test, so without this the list saved by one test would be loaded by
        // the next. The result is ignored because the file is often not there.
        std::remove((FS::supportDir() + "/snippets.json").c_str());
        // Listening starts before any load, so a test can check that load itself sends no notice
        // by expecting changes to be 0.
        store.listen([this](std::string_view key) {
            ++changes;
            keys.emplace_back(key);
        });
    }
    std::unique_ptr<platform::Defaults> ud;
    LookStore store;
    int changes = 0;
    std::vector<std::string> keys;  // what each notice named
};

// The look after loading with nothing stored and false as the second argument. JSON numbers
// compare by value, so 16.0 here would also match a stored integer 16.
const json kDefaults = {{"theme", "system"},   {"fontSize", 16.0},   {"lineHeight", "comfortable"},
                        {"width", "standard"}, {"numbering", false}, {"focusDim", true},
                        {"focusCenter", true}, {"onlyMine", true}};

TEST_F(Look, LoadWithoutStoredLook) {
    store.load(*ud, false);
    EXPECT_EQ(store.lookDict(), kDefaults);
    // Falling back to the defaults writes nothing here; the next test shows that a fresh first run
    // does write.
    EXPECT_FALSE(ud->has("look"));
    EXPECT_EQ(changes, 0);
}

TEST_F(Look, FreshFirstRunStartsWithoutCentringAndWritesTheLook) {
    store.load(*ud, true);
    json expected = kDefaults;
    expected["focusCenter"] = false;
    EXPECT_EQ(store.lookDict(), expected);
    EXPECT_EQ(ud->get("look"), expected);
    EXPECT_EQ(changes, 0);
}

TEST_F(Look, StoredValuesOfTheWrongKindFallBack) {
    // Three of these values cannot be used: an unknown theme, text for a size and text for a
    // switch. Each is replaced on its own, so the good width and numbering beside them survive.
    ud->set("look", json{{"theme", "sepia"}, {"fontSize", "big"}, {"width", "narrow"}, {"focusCenter", "yes"},
                         {"numbering", true}});
    store.load(*ud, true);
    EXPECT_EQ(store.theme(), "light");  // repaired and written back at once
    EXPECT_EQ(store.fontSize(), 16);
    EXPECT_EQ(store.width(), "narrow");  // kept as stored
    EXPECT_TRUE(store.focusCenter());    // not a fresh run: a look was stored
    EXPECT_TRUE(store.numbering());
    // The repaired look reaches the settings during load, yet no notice is sent for it.
    EXPECT_EQ(ud->get("look"), store.lookDict());
    EXPECT_EQ(changes, 0);
}

TEST_F(Look, ApplyFromPage) {
    store.load(*ud, false);
    struct Case {
        const char* key;
        // Empty stands for a message without a value. The theme case ignores it, while the
        // onlyMine case keeps the old value but still saves and sends a notice.
        std::optional<json> value;
        int changes;  // callbacks caused
        const char* field;
        // The cases share one store, so this value builds on the earlier rows: "dark" from the
        // first row is still expected after the three rejected themes. Reordering rows changes
        // what they must expect.
        json after;
    } cases[] = {
        {"theme", json("dark"), 1, "theme", "dark"},
        {"theme", json("sepia"), 0, "theme", "dark"},
        {"theme", json(3), 0, "theme", "dark"},
        {"theme", std::nullopt, 0, "theme", "dark"},
        {"width", json("wide"), 1, "width", "wide"},
        {"width", json("narrow"), 0, "width", "wide"},
        {"focusDim", json(false), 1, "focusDim", false},
        {"focusDim", json("no"), 1, "focusDim", false},  // kept, but still saved
        {"onlyMine", std::nullopt, 1, "onlyMine", true},
        {"focusCenter", json(false), 1, "focusCenter", false},
        {"fontSize", json(20), 0, "fontSize", 16.0},
        {"numbering", json(true), 0, "numbering", false},
    };
    for (const auto& c : cases) {
        int before = changes;
        store.applyFromPage(c.key, c.value);
        EXPECT_EQ(changes - before, c.changes) << c.key;
        EXPECT_EQ(store.lookDict()[c.field], c.after) << c.key;
        // Only a change that sends a notice has to be in the settings by the time the call
        // returns; nothing is asserted about writes for ignored messages.
        if (c.changes) {
            EXPECT_EQ(ud->get("look"), store.lookDict());
        }
    }
}

TEST_F(Look, CyclesGoRoundTheirListAndSave) {
    store.load(*ud, false);
    struct Case {
        // Member pointers let one loop drive both the theme and the width cycle.
        void (LookStore::*cycle)();
        void (LookStore::*set)(std::string);
        const std::string& (LookStore::*get)() const;
        const char* from;
        const char* to;
    } cases[] = {
        {&LookStore::cycleTheme, &LookStore::setTheme, &LookStore::theme, "system", "light"},
        {&LookStore::cycleTheme, &LookStore::setTheme, &LookStore::theme, "light", "dark"},
        {&LookStore::cycleTheme, &LookStore::setTheme, &LookStore::theme, "dark", "system"},
        {&LookStore::cycleTheme, &LookStore::setTheme, &LookStore::theme, "", "light"},
        {&LookStore::cycleWidth, &LookStore::setWidth, &LookStore::width, "standard", "wide"},
        {&LookStore::cycleWidth, &LookStore::setWidth, &LookStore::width, "wide", "full"},
        {&LookStore::cycleWidth, &LookStore::setWidth, &LookStore::width, "full", "standard"},
        {&LookStore::cycleWidth, &LookStore::setWidth, &LookStore::width, "narrow", "wide"},
    };
    // The plain setters accept values outside the cycle, which is how "" and "narrow" get in. The
    // next step from such a value is the same as from the first entry: "" goes to "light" as
    // "system" does, and "narrow" to "wide" as "standard" does.
    for (const auto& c : cases) {
        (store.*c.set)(c.from);
        // Taken after the setter, whose own notice must not count towards the one expected from
        // the cycle.
        const int before = changes;
        (store.*c.cycle)();
        EXPECT_EQ((store.*c.get)(), c.to) << c.from;
        EXPECT_EQ(changes - before, 1) << c.from;
        EXPECT_EQ(ud->get("look"), store.lookDict()) << c.from;
    }
}

TEST_F(Look, EveryChangeNamesItsKey) {
    store.load(*ud, false);
    struct Case {
        std::function<void()> change;
        const char* key;
        bool writesLook;
    } cases[] = {
        {[&] { store.setTheme("dark"); }, "theme", true},
        {[&] { store.setFontSize(18); }, "fontSize", true},
        {[&] { store.setLineHeight("airy"); }, "lineHeight", true},
        {[&] { store.setWidth("full"); }, "width", true},
        {[&] { store.setNumbering(true); }, "numbering", true},
        {[&] { store.setFocusDim(false); }, "focusDim", true},
        {[&] { store.setFocusCenter(false); }, "focusCenter", true},
        {[&] { store.setOnlyMine(false); }, "onlyMine", true},
        {[&] { store.cycleWidth(); }, "width", true},
        {[&] { store.setSnippets({Snippet::make("sig", "Yours")}); }, "snippets", false},
        {[&] { store.setWritingFolder("/home/u/Notes"); }, "writingFolder", false},
    };
    for (const auto& c : cases) {
        // With the stored look removed first, finding it again after the change proves that this
        // very change wrote it.
        ud->remove("look");
        keys.clear();
        c.change();
        // Comparing the whole list checks both the key and that exactly one notice was sent.
        EXPECT_EQ(keys, std::vector<std::string>{c.key});
        EXPECT_EQ(ud->has("look"), c.writesLook) << c.key;
    }
    EXPECT_EQ(store.writingFolder(), "/home/u/Notes");
    EXPECT_FALSE(store.lookDict().contains("writingFolder"));
}

TEST_F(Look, AListenerMayStopAnotherWhileBeingTold) {
    store.load(*ud, false);
    // Captured by reference because the id is known only after the second listener is registered,
    // which happens after the first lambda is made.
    unsigned second = 0;
    int secondHeard = 0;
    // Registered ahead of the listener it stops, so the removal happens in the middle of the first
    // round of notices. The second listener must then miss even that round, while the fixture's
    // listener still hears both changes.
    store.listen([&](std::string_view) { store.unlisten(second); });
    second = store.listen([&](std::string_view) { ++secondHeard; });
    store.setTheme("light");
    store.setTheme("dark");
    EXPECT_EQ(secondHeard, 0);
    EXPECT_EQ(changes, 2);
}

TEST_F(Look, SnippetsForThePage) {
    store.load(*ud, false);
    // Even with no snippets of the user's, the page is given two entries with empty text.
    EXPECT_EQ(store.snippetsForPage(),
              json::parse(R"([{"abbr":";date","text":""},{"abbr":";time","text":""}])"));
    // Covers a repeated abbreviation, a user's own ";date" and an empty abbreviation in one list.
    store.setSnippets({Snippet::make("sig", "Yours"), Snippet::make(";date", "{date}"), Snippet::make("", "x"),
                       Snippet::make("sig", "Again")});
    EXPECT_EQ(changes, 1);
    // The user's ";date" displaces the built-in one, while ";time" stays and comes first. The
    // entry with an empty abbreviation is left out, and both "sig" entries are passed on in their
    // order.
    EXPECT_EQ(store.snippetsForPage(), json::parse(R"([{"abbr":";time","text":""},
        {"abbr":"sig","text":"Yours"},{"abbr":";date","text":"{date}"},{"abbr":"sig","text":"Again"}])"));

    // The file keeps every entry, without ids, and loads back with new ones.
    auto bytes = FS::readFile(FS::supportDir() + "/snippets.json");
    ASSERT_TRUE(bytes);
    // This looks for the bare letters anywhere in the file, so the snippets saved above must not
    // contain them in their own text.
    EXPECT_EQ(bytes->find("id"), std::string::npos);
    LookStore again;
    again.load(*ud, false);
    // Four entries, against three of the user's on the page: the one with the empty abbreviation
    // is still saved.
    ASSERT_EQ(again.snippets().size(), 4u);
    EXPECT_EQ(again.snippets()[2].abbr, "");
    EXPECT_NE(again.snippets()[0].id, store.snippets()[0].id);
}

TEST_F(Look, BrokenSnippetFilesLoadEmpty) {
    const std::string file = FS::supportDir() + "/snippets.json";
    FS::makeDirs(FS::supportDir());
    // An entry without its text, an object where a list belongs, and text that is not JSON.
    for (const char* text : {R"([{"abbr":"a"}])", R"({"abbr":"a","text":"b"})", "not json"}) {
        ASSERT_EQ(FS::writeAtomic(file, text), 0);
        LookStore s;
        s.load(*ud, false);
        EXPECT_TRUE(s.snippets().empty()) << text;
    }
    // An unknown member does not spoil an entry, unlike the missing one above.
    ASSERT_EQ(FS::writeAtomic(file, R"([{"abbr":"a","text":"b","extra":1}])"), 0);
    LookStore s;
    s.load(*ud, false);
    ASSERT_EQ(s.snippets().size(), 1u);
    EXPECT_EQ(s.snippets()[0].text, "b");
}

}  // namespace
