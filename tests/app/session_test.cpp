// The session format and what a launch restores from it, without windows.
#include "app/session.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Exercises the Session functions on plain values: encode turns groups of tabs into stored JSON,
// entries vets a stored value, plan turns one entry into the tabs to reopen, and rememberClosed
// edits a list in place. The restore tests create real files in a temporary folder, because plan's
// result depends on which paths exist. No test leaves state for another, so they can run in any
// order.
TEST(SessionFormat, EncodesIntegersFloatsAndFrames) {
    Session::Group a{{{"/w/a.md", "/w", 12, 0}, {"/w/b.md", "/w", 3, 40.5}}, 1, Rect{160, 60, 1120, 780}};
    Session::Group untitledOnly{{}, 0, std::nullopt};
    Session::Group c{{{"/w/c.md", "/w", 0, 7}}, 0, std::nullopt};
    auto stored = Session::encode({a, untitledOnly, c});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    const json& first = (*stored)[0];
    EXPECT_TRUE(first["selected"].is_number_integer());
    EXPECT_EQ(first["selected"], 1);
    EXPECT_EQ(first["frame"], "{{160, 60}, {1120, 780}}");
    EXPECT_TRUE(first["tabs"][0]["sel"].is_number_integer());
    EXPECT_TRUE(first["tabs"][0]["scroll"].is_number_float());
    EXPECT_EQ(first["tabs"][0].dump(), R"({"folder":"/w","path":"/w/a.md","scroll":0.0,"sel":12})");
    EXPECT_FALSE((*stored)[1].contains("frame"));

    // Nothing to store leaves the stored value alone.
    EXPECT_FALSE(Session::encode({untitledOnly}));
}

TEST(SessionFormat, EntriesNeedAnArrayOfObjects) {
    EXPECT_FALSE(Session::entries(std::nullopt));
    EXPECT_FALSE(Session::entries(json("text")));
    // One element that is not an object rejects the whole array; the good entries around it are
    // not salvaged.
    EXPECT_FALSE(Session::entries(json::array({json::object(), 3})));
    auto ok = Session::entries(json::array({json::object(), json::object()}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 2u);
}

TEST(SessionRestore, PlanKeepsOrderSkipsMissingAndFindsTheSelectedTab) {
    testsupport::TempDir dir;
    // d.md exists but no tab names it, so it must not turn up in the plan.
    for (auto n : {"a.md", "b.md", "c.md", "d.md"})
        testsupport::writeFile(dir / n, "x");
    testsupport::writeFile(dir / "sub/e.md", "x");
    const std::string home = dir.path();
    json entry = {
        {"selected", 3},
        {"frame", "{{10, 20}, {900, 700}}"},
        {"tabs",
         {
             {{"path", dir / "c.md"}, {"folder", home}, {"sel", 5}, {"scroll", 12.5}},
             {{"path", dir / "gone.md"}, {"folder", home}},
             {{"path", dir / "a.md"}, {"folder", dir / "no-such-folder"}, {"sel", 1.5}, {"scroll", "x"}},
             {{"path", dir / "b.md"}, {"sel", 2}},
             {{"path", 42}},
             {{"path", dir / "sub/e.md"}, {"folder", dir / "sub"}, {"scroll", 3}},
         }},
    };
    auto p = Session::plan(entry, home);
    ASSERT_TRUE(p);
    // Six stored tabs give four: gone.md does not exist and the path 42 is not a string.
    ASSERT_EQ(p->tabs.size(), 4u);
    EXPECT_EQ(p->tabs[0].path, dir / "c.md");
    EXPECT_EQ(p->tabs[0].sel, 5);
    EXPECT_DOUBLE_EQ(p->tabs[0].scroll, 12.5);
    EXPECT_EQ(p->tabs[1].path, dir / "a.md");
    EXPECT_EQ(p->tabs[1].folder, home);  // the stored folder is gone: the parent
    // A sel of 1.5 is no integer and a scroll of "x" is no number, so each falls back to 0 while
    // the tab itself is kept.
    EXPECT_EQ(p->tabs[1].sel, 0);
    EXPECT_EQ(p->tabs[1].scroll, 0);
    EXPECT_EQ(p->tabs[2].folder, home);  // no stored folder: the writing folder
    EXPECT_EQ(p->tabs[3].folder, dir / "sub");
    EXPECT_DOUBLE_EQ(p->tabs[3].scroll, 3);
    EXPECT_EQ(p->show, 2);  // stored index 3 is b.md, restored third
    ASSERT_TRUE(p->savedFrame);
    EXPECT_EQ(*p->savedFrame, (Rect{10, 20, 900, 700}));
}

TEST(SessionRestore, SelectedOutOfRangeOrGoneShowsTheFirstTab) {
    testsupport::TempDir dir;
    // Only a.md is written, so index 0 is the only one that can be restored: 1 names the missing
    // gone.md, while -1 and 7 lie outside the three stored tabs. All three give a show of -1.
    testsupport::writeFile(dir / "a.md", "x");
    // A "selected" that is not an integer counts as 0: the first tab.
    for (auto [sel, show] : std::vector<std::pair<json, int>>{{-1, -1}, {7, -1}, {1, -1}, {"1", 0}}) {
        json entry = {{"selected", sel},
                      {"tabs", {{{"path", dir / "a.md"}}, {{"path", dir / "gone.md"}}, {{"path", dir / "a2.md"}}}}};
        auto p = Session::plan(entry, dir.path());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->tabs.size(), 1u);
        EXPECT_EQ(p->show, show) << sel.dump();
        EXPECT_FALSE(p->savedFrame);
    }
    EXPECT_FALSE(Session::plan(json{{"tabs", "x"}}, dir.path()));
    // An array of tabs with no object in it yields no plan at all, rather than an empty one.
    EXPECT_FALSE(Session::plan(json{{"tabs", {1}}}, dir.path()));
    EXPECT_FALSE(Session::plan(json::object(), dir.path()));
}

TEST(SessionRestore, RememberClosedMovesToTheTop) {
    std::vector<std::string> closed;
    Session::rememberClosed(closed, "A");
    Session::rememberClosed(closed, "B");
    // Closing A again moves it instead of adding a duplicate: [A, B] becomes [B, A], so the most
    // recent entry is at the end of the vector.
    Session::rememberClosed(closed, "A");
    EXPECT_EQ(closed, (std::vector<std::string>{"B", "A"}));
}

}  // namespace
