// The settings window on a real display: its controls are driven by their
// widget names and the look store shows what they wrote.
#include "app/settings_window.h"

#include "store/fileio.h"
#include "store/support.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

void collect(GtkWidget* w, const std::string& name, std::vector<GtkWidget*>& out) {
    if (name == gtk_widget_get_name(w))
        out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        collect(c, name, out);
}

class Settings : public ::testing::Test {
public:
    void SetUp() override {
        adw_init();
        ud = platform::makeMemoryDefaults();
        std::remove(snippetsFile().c_str());
    }
    void TearDown() override { std::remove(snippetsFile().c_str()); }

    static std::string snippetsFile() { return FS::supportDir() + "/snippets.json"; }
    static std::string fileOrEmpty() { return FS::readFile(snippetsFile()).value_or(""); }

    // Loads the store from `stored` and opens the window on it.
    void open(const json& stored = json::object()) {
        if (!stored.empty())
            ud->set("look", stored);
        store.load(*ud, false);
        store.listen([this](std::string_view key) { keys.emplace_back(key); });
        win = std::make_unique<SettingsWindow>(store, nullptr, [this](GtkWindow* host) { chooserHost = host; });
        win->show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(win->window())); }));
        settle();
    }
    void settle() {
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE);
    }
    std::vector<GtkWidget*> all(const std::string& name) const {
        std::vector<GtkWidget*> out;
        collect(GTK_WIDGET(win->window()), name, out);
        return out;
    }
    GtkWidget* one(const std::string& name) const {
        auto v = all(name);
        EXPECT_EQ(v.size(), 1u) << name;
        return v.empty() ? nullptr : v[0];
    }
    std::string label(const std::string& name) const { return gtk_label_get_text(GTK_LABEL(one(name))); }
    void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }
    // The height the form asks for at its width (the virtual screen is too
    // low to show every natural height in full).
    int formHeight() const {
        int min = 0, nat = 0;
        gtk_widget_measure(win->form()->widget(), GTK_ORIENTATION_VERTICAL, 520, &min, &nat, nullptr, nullptr);
        return nat;
    }

    std::unique_ptr<platform::Defaults> ud;
    LookStore store;
    std::unique_ptr<SettingsWindow> win;
    std::vector<std::string> keys;
    GtkWindow* chooserHost = nullptr;
};

TEST_F(Settings, OpeningWritesNothingAndKeepsValuesNoControlOffers) {
    const json stored = {{"fontSize", 40}, {"lineHeight", "tall"}, {"width", "narrow"}, {"theme", "dark"}};
    open(stored);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(store.fontSize(), 40);
    EXPECT_EQ(store.lineHeight(), "tall");
    EXPECT_EQ(store.width(), "narrow");
    EXPECT_EQ((*ud->get("look"))["fontSize"], 40);
    EXPECT_EQ(label("fontSizeValue"), "40 px");
    for (const char* seg : {"lineHeight-compact", "lineHeight-comfortable", "lineHeight-airy", "width-standard",
                            "width-wide", "width-full"})
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(one(seg)))) << seg;
    EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(win->window())), 520);
    EXPECT_STREQ(gtk_window_get_title(win->window()), "Settings");

    // Closing hides the window; showing it again brings back the same one.
    GtkWindow* first = win->window();
    gtk_window_close(first);
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(first)));
    win->show();
    EXPECT_EQ(win->window(), first);
    EXPECT_EQ(store.fontSize(), 40);
    EXPECT_TRUE(keys.empty());
}

TEST_F(Settings, EachControlWritesItsKeyOnce) {
    open();
    struct Case {
        std::function<void(Settings&)> act;
        const char* key;
        json value;
    } cases[] = {
        {[](Settings& t) { t.click(t.one("swatch-dark")); }, "theme", "dark"},
        {[](Settings& t) { t.click(t.one("swatch-dark")); }, "theme", "dark"},  // chosen again: saved again
        {[](Settings& t) { gtk_range_set_value(GTK_RANGE(t.one("fontSize")), 18); }, "fontSize", 18.0},
        {[](Settings& t) { t.click(t.one("lineHeight-airy")); }, "lineHeight", "airy"},
        {[](Settings& t) { t.click(t.one("width-full")); }, "width", "full"},
        {[](Settings& t) { gtk_switch_set_active(GTK_SWITCH(t.one("focusDim")), FALSE); }, "focusDim", false},
        {[](Settings& t) { gtk_switch_set_active(GTK_SWITCH(t.one("focusCenter")), FALSE); }, "focusCenter", false},
        {[](Settings& t) { gtk_switch_set_active(GTK_SWITCH(t.one("numbering")), TRUE); }, "numbering", true},
    };
    for (const auto& c : cases) {
        keys.clear();
        c.act(*this);
        settle();
        EXPECT_EQ(keys, std::vector<std::string>{c.key});
        EXPECT_EQ((*ud->get("look"))[c.key], c.value) << c.key;
    }
    EXPECT_EQ(label("fontSizeValue"), "18 px");
    // The segment the user left is off again.
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(one("width-standard"))));

    click(one("changeFolder"));
    EXPECT_EQ(chooserHost, win->window());
}

TEST_F(Settings, ChangesMadeElsewhereShowAtOnce) {
    open();
    store.setTheme("dark");  // as the main menu does
    settle();
    for (const char* id : {"system", "light", "dark"})
        EXPECT_EQ(gtk_widget_has_css_class(one(std::string("swatch-") + id), "selected"), id == std::string("dark"))
            << id;
    store.setTheme("sepia");
    for (const char* id : {"system", "light", "dark"})
        EXPECT_FALSE(gtk_widget_has_css_class(one(std::string("swatch-") + id), "selected")) << id;

    store.applyFromPage("focusDim", json(false));
    store.setWidth("wide");
    store.setFontSize(16.7);
    EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(one("focusDim"))));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(one("width-wide"))));
    EXPECT_EQ(label("fontSizeValue"), "16 px");
    store.setWritingFolder("");
    EXPECT_EQ(label("folderText"), "—");
    store.setWritingFolder("/srv/notes");
    EXPECT_EQ(label("folderText"), "/srv/notes");
    // Following the store wrote nothing back: one notice per change above.
    EXPECT_EQ(keys, (std::vector<std::string>{"theme", "theme", "focusDim", "width", "fontSize", "writingFolder",
                                              "writingFolder"}));
    EXPECT_EQ(store.fontSize(), 16.7);
}

TEST_F(Settings, SnippetRowsAddRemoveAndScroll) {
    open();
    const int natural = formHeight();
    for (int i = 0; i < 3; ++i)
        click(one("addSnippet"));
    settle();
    ASSERT_EQ(all("snippet").size(), 3u);
    EXPECT_FALSE(win->form()->scrolls());
    // Up to three snippets the form asks for its content's height, up to the
    // scrolling height.
    EXPECT_LE(formHeight(), 760);
    EXPECT_GE(formHeight(), natural);
    const int three = formHeight();
    EXPECT_EQ(json::parse(fileOrEmpty()), json::parse(R"([{"abbr":";","text":""},{"abbr":";","text":""},
                                                          {"abbr":";","text":""}])"));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(all("snippetText")[0])), "Expands to…");

    click(one("addSnippet"));
    EXPECT_EQ(formHeight(), 760);
    EXPECT_TRUE(win->form()->scrolls());

    // The rows hold equal entries: the second row's button removes only its
    // own, and the first row keeps its widgets.
    GtkWidget* firstAbbr = all("snippetAbbr")[0];
    const std::string secondId = store.snippets()[1].id;
    click(all("snippetRemove")[1]);
    settle();
    ASSERT_EQ(store.snippets().size(), 3u);
    for (const Snippet& s : store.snippets())
        EXPECT_NE(s.id, secondId);
    EXPECT_EQ(all("snippetAbbr")[0], firstAbbr);
    EXPECT_EQ(json::parse(fileOrEmpty()).size(), 3u);
    EXPECT_EQ(formHeight(), three);
}

TEST_F(Settings, TypingKeepsTheFocusedEntryAndNotifiesOnce) {
    store.setSnippets({Snippet::make(";sig", "Yours")});
    open();
    GtkWidget* text = one("snippetText");
    gtk_widget_grab_focus(text);
    gtk_editable_set_position(GTK_EDITABLE(text), 2);
    GtkWidget* focused = gtk_window_get_focus(win->window());
    keys.clear();
    // What a key press does in the entry's text widget.
    GtkWidget* inner = gtk_widget_get_first_child(text);
    ASSERT_TRUE(GTK_IS_TEXT(inner));
    g_signal_emit_by_name(inner, "insert-at-cursor", "X");
    settle();
    EXPECT_EQ(keys, std::vector<std::string>{"snippets"});
    EXPECT_EQ(store.snippets()[0].text, "YoXurs");
    EXPECT_EQ(one("snippetText"), text);
    EXPECT_EQ(gtk_window_get_focus(win->window()), focused);
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(text)), 3);
    EXPECT_NE(fileOrEmpty().find("YoXurs"), std::string::npos);
}

}  // namespace
