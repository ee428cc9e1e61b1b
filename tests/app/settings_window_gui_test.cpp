// The settings window on a real display: its controls are driven by their
// widget names, or by real key presses and pointer events of the X server,
// and the look store shows what they wrote.
#include "app/settings_window.h"

#include "store/fileio.h"
#include "store/support.h"
#include "tests/support/screen_click.h"
#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testsupport::clickOnScreen;
using testsupport::spinUntil;

// Real key presses to the focused window, as a person makes them.
bool pressKeys(const std::string& keys) {
    int status = -1;
    return g_spawn_command_line_sync(("xdotool key --delay 60 " + keys).c_str(), nullptr, nullptr, &status,
                                     nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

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
    // The form's scrolled part, and what the window's height would be with
    // all of the form's content in view.
    GtkScrolledWindow* scroller() const {
        for (GtkWidget* c = gtk_widget_get_first_child(win->form()->widget()); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_SCROLLED_WINDOW(c))
                return GTK_SCROLLED_WINDOW(c);
        return nullptr;
    }
    int naturalWindowHeight() const {
        int content = 0;
        gtk_widget_measure(gtk_scrolled_window_get_child(scroller()), GTK_ORIENTATION_VERTICAL, 520, nullptr,
                           &content, nullptr, nullptr);
        return windowHeight() - gtk_widget_get_height(GTK_WIDGET(scroller())) + content;
    }
    int windowHeight() const { return gtk_widget_get_height(GTK_WIDGET(win->window())); }
    // The widget lies wholly within the form's visible part.
    bool inView(GtkWidget* w) const {
        graphene_rect_t r;
        GtkWidget* view = GTK_WIDGET(scroller());
        return gtk_widget_compute_bounds(w, view, &r) && r.origin.y >= 0 &&
               r.origin.y + r.size.height <= gtk_widget_get_height(view);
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

TEST_F(Settings, SnippetRowsAddRemoveAndTheFormGrowsUpToTheScreen) {
    open();
    // The virtual screen is 900 high: the form with no snippets is taller,
    // so the window takes the screen's height but for a small margin, and
    // still fits on it.
    const int screen = 900;
    EXPECT_TRUE(testsupport::spinUntil([&] { return windowHeight() >= std::min(naturalWindowHeight(), screen - 60); },
                                       std::chrono::seconds(10)))
        << windowHeight() << " of " << naturalWindowHeight();
    EXPECT_LE(windowHeight(), screen);
    const int natural = formHeight();
    for (int i = 0; i < 3; ++i)
        click(one("addSnippet"));
    settle();
    ASSERT_EQ(all("snippet").size(), 3u);
    EXPECT_GE(formHeight(), natural);
    const int three = formHeight();
    EXPECT_EQ(json::parse(fileOrEmpty()), json::parse(R"([{"abbr":";","text":""},{"abbr":";","text":""},
                                                          {"abbr":";","text":""}])"));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(all("snippetText")[0])), "Expands to…");

    // A fourth snippet never makes the form smaller.
    click(one("addSnippet"));
    settle();
    EXPECT_GE(formHeight(), three);
    EXPECT_LE(formHeight(), screen);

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

// Loading a field's text is no edit: undo takes back what was typed and
// never empties the field.
TEST_F(Settings, UndoInASnippetFieldTakesBackOnlyTheTyping) {
    store.setSnippets({Snippet::make(";sig", "Best regards")});
    open();
    GtkWidget* text = one("snippetText");
    // The field lies below the fold: the focus brings it into view, and a
    // click at its end puts the caret there.
    gtk_widget_grab_focus(text);
    ASSERT_TRUE(spinUntil([&] { return inView(text); }, 10s));
    ASSERT_TRUE(clickOnScreen(text, gtk_widget_get_width(text) - 6, gtk_widget_get_height(text) / 2.0));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_has_focus(gtk_widget_get_first_child(text)); }, 10s));
    ASSERT_TRUE(pressKeys("exclam"));
    ASSERT_TRUE(spinUntil([&] { return store.snippets()[0].text == "Best regards!"; }, 10s));
    ASSERT_TRUE(pressKeys("ctrl+z"));
    EXPECT_TRUE(spinUntil([&] { return store.snippets()[0].text == "Best regards"; }, 10s))
        << "\"" << store.snippets()[0].text << "\"";
    // Nothing is left to undo: the keys after it land on the loaded text.
    ASSERT_TRUE(pressKeys("ctrl+z question"));
    EXPECT_TRUE(spinUntil([&] { return store.snippets()[0].text == "Best regards?"; }, 10s))
        << "\"" << store.snippets()[0].text << "\"";
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(text)), "Best regards?");
    EXPECT_NE(fileOrEmpty().find("Best regards?"), std::string::npos);
}

// The wheel turns the font-size slider while the slider has the keyboard
// focus; otherwise the wheel over it scrolls the form, as it does over any
// other row, and the type size stays.
TEST_F(Settings, TheWheelOverTheSliderScrollsTheFormUnlessTheSliderHasFocus) {
    std::vector<Snippet> many;
    for (int i = 0; i < 8; ++i)
        many.push_back(Snippet::make(";s" + std::to_string(i), "text"));
    store.setSnippets(many);
    open();
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(scroller());
    ASSERT_TRUE(spinUntil([&] {
        return gtk_adjustment_get_upper(scroll) > gtk_adjustment_get_page_size(scroll) + 100;
    }, 10s)) << "the form does not scroll";
    GtkWidget* slider = one("fontSize");
    const double size = store.fontSize();

    gtk_widget_grab_focus(slider);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_has_focus(slider); }, 10s));
    ASSERT_TRUE(clickOnScreen(slider, gtk_widget_get_width(slider) / 2.0, gtk_widget_get_height(slider) / 2.0, 1, 5));
    EXPECT_TRUE(spinUntil([&] { return store.fontSize() != size; }, 10s)) << "the focused slider kept its value";
    EXPECT_EQ(gtk_adjustment_get_value(scroll), 0);

    // The pointer stays where it is, over the slider, which has lost the focus.
    const double turned = store.fontSize();
    gtk_window_set_focus(win->window(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_has_focus(slider); }, 10s));
    keys.clear();
    int status = -1;
    ASSERT_TRUE(g_spawn_command_line_sync("xdotool click 5", nullptr, nullptr, &status, nullptr) &&
                g_spawn_check_wait_status(status, nullptr));
    EXPECT_TRUE(spinUntil([&] { return gtk_adjustment_get_value(scroll) > 0; }, 10s)) << "the form did not scroll";
    EXPECT_EQ(store.fontSize(), turned);
    EXPECT_TRUE(keys.empty());
}

}  // namespace
