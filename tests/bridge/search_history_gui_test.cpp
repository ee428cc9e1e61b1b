// Searching the folder, browsing and taking history snapshots, side data, the
// own-words test and the cloud state, through a real web view on a temporary
// writing folder.
#include "platform/dispatch.h"
#include "store/history.h"
#include "tests/support/window_test.h"
#include "window/app_delegate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace testsupport;
using nlohmann::json;

std::string js(const std::string& s) { return json(s).dump(); }

class SearchHistory : public WindowTest {
protected:
    TempDir outside;
};

TEST_F(SearchHistory, QuickSearchIsLiteralCaseInsensitiveAndCapped) {
    for (int i = 1; i <= 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d.md", i);
        ASSERT_TRUE(writeFile(tmp / name, "intro line\nsee A+B (x) here\n"));
    }
    ASSERT_TRUE(writeFile(tmp / "other.md", "ab x\n"));

    json r = ask("{cmd: 'search', q: 'a+b (X)'}");
    ASSERT_TRUE(r.is_array()) << r;
    ASSERT_EQ(r.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%02d.md", i + 1);
        EXPECT_EQ(r[i]["path"], tmp / name) << i;
        EXPECT_EQ(r[i]["name"], name);
        EXPECT_NE(r[i]["snip"].get<std::string>().find("A+B (x)"), std::string::npos) << r[i];
    }
    EXPECT_EQ(ask("{cmd: 'search', q: 'nowhere to be found'}"), json::array());
}

TEST_F(SearchHistory, GroupedSearchShape) {
    ASSERT_TRUE(writeFile(tmp / "a.md", "one needle\ntwo needle\n"));
    ASSERT_TRUE(writeFile(tmp / "b.md", "no match\n"));
    json r = ask("{cmd: 'gsearch', q: 'needle', tok: 5}");
    EXPECT_EQ(r["tok"], 5);
    EXPECT_EQ(r["matches"], 2);
    EXPECT_EQ(r["files"], 1);
    EXPECT_TRUE(r["ms"].is_number_integer()) << r;
    EXPECT_TRUE(r["error"].is_null());
    ASSERT_EQ(r["groups"].size(), 1u) << r;
    const json& g = r["groups"][0];
    EXPECT_EQ(g["path"], tmp / "a.md");
    EXPECT_EQ(g["count"], 2);
    ASSERT_EQ(g["hits"].size(), 2u);
    for (const char* key : {"f", "t", "l", "b", "m", "a"})
        EXPECT_TRUE(g["hits"][0].contains(key)) << key;

    json bad = ask("{cmd: 'gsearch', q: '(', rx: true, tok: 6}");
    EXPECT_EQ(bad["tok"], 6);
    EXPECT_EQ(bad["error"], "Invalid pattern");
    EXPECT_EQ(bad["groups"], json::array());
    EXPECT_EQ(bad["matches"], 0);
    EXPECT_EQ(bad["files"], 0);
}

TEST_F(SearchHistory, NewerGroupedSearchSupersedesTheOlder) {
    // Enough files that the first search is still at work when the second
    // request arrives.
    std::string body(4000, 'x');
    body += " needle\n";
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(writeFile(tmp / ("d" + std::to_string(i) + ".md"), body));
    auto r = pageCall(*win,
                      "oq.post({cmd: 'gsearch', id: 801, q: 'needle', tok: 1});"
                      "return await oq.request({cmd: 'gsearch', id: 802, q: 'needle', tok: 2});");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tok"], 2);
    EXPECT_EQ((*r)["files"], 400);
    // The first job was cancelled when the second came in, so no answer of
    // it can still be on its way.
    settle(*win);
    for (const json& call : pageCalls(*win, "resolve"))
        EXPECT_NE(call["args"][0], 801) << "the superseded search answered";
}

TEST_F(SearchHistory, FindFile) {
    ASSERT_TRUE(writeFile(tmp / "one/pic.md", "x"));
    ASSERT_TRUE(writeFile(tmp / "two/Pic.md", "x"));
    ASSERT_TRUE(writeFile(tmp / "two/doc.md", "x"));
    // The document's own folder wins over another match.
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'PIC.md', path: " + js(tmp / "two/doc.md") + "}"),
              tmp / "two/Pic.md");
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'two/doc.md'}"), tmp / "two/doc.md");
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'missing.md'}"), nullptr);
    EXPECT_EQ(ask("{cmd: 'findFile', name: ''}"), nullptr);
}

TEST_F(SearchHistory, HistoryListSeesSnapshotsQueuedBeforeIt) {
    std::string doc = tmp / "doc.md";
    ASSERT_TRUE(writeFile(doc, "now"));
    // Snapshots still waiting on the history queue when the page asks.
    FS::historyQueue().async([doc] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        FS::writeSnapshot(doc, "first", true, 1000);
        FS::writeSnapshot(doc, "second!", true, 2000);
    });
    json list = ask("{cmd: 'hlist', path: " + js(doc) + "}");
    EXPECT_EQ(list, json::parse(R"([{"id": 2000000, "size": 7}, {"id": 1000000, "size": 5}])"));

    EXPECT_EQ(ask("{cmd: 'hread', path: " + js(doc) + ", ver: 1000000}"), json({{"text", "first"}}));
    EXPECT_EQ(ask("{cmd: 'hread', path: " + js(doc) + ", ver: 2000000}"), json({{"text", "second!"}}));
    EXPECT_EQ(ask("{cmd: 'hread', path: " + js(doc) + ", ver: 5}"), json({{"text", ""}}));

    // Outside every place the window may read.
    std::string far = outside / "doc.md";
    FS::historyQueue().sync([far] { FS::writeSnapshot(far, "private", true, 1000); });
    EXPECT_EQ(ask("{cmd: 'hlist', path: " + js(far) + "}"), json::array());
    EXPECT_EQ(ask("{cmd: 'hread', path: " + js(far) + ", ver: 1000000}"), json({{"text", ""}}));
}

// A save keeps what the file held before it wrote; the list asked for
// right after the save's answer has it.
TEST_F(SearchHistory, HistoryListRightAfterASaveListsItsSnapshot) {
    std::string doc = tmp / "saved.md";
    ASSERT_TRUE(writeFile(doc, "earlier words"));
    json saved = ask("{cmd: 'write', path: " + js(doc) + ", text: 'saved words'}");
    ASSERT_TRUE(saved.contains("stamp")) << saved;
    json list = ask("{cmd: 'hlist', path: " + js(doc) + "}");
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["size"], 13);
    EXPECT_EQ(ask("{cmd: 'hread', path: " + js(doc) + ", ver: " + list[0]["id"].dump() + "}"),
              json({{"text", "earlier words"}}));
}

TEST_F(SearchHistory, SnapshotAnswersWhetherItIsStored) {
    std::string doc = tmp / "doc.md";
    std::string msg = "{cmd: 'hsnap', path: " + js(doc) + ", text: 'a\\nb', eol: '\\r\\n', bom: true}";
    EXPECT_EQ(ask(msg), true);
    auto list = FS::historyList(doc);
    ASSERT_EQ(list.size(), 1u);
    std::string stored;
    ASSERT_TRUE(readFile(FS::historyDir(doc) + "/" + std::to_string(list[0].id) + ".md", stored));
    EXPECT_EQ(stored, "\xEF\xBB\xBF" "a\r\nb");

    // The same bytes again: nothing to write, and that is no failure.
    EXPECT_EQ(ask(msg), true);
    EXPECT_EQ(FS::historyList(doc).size(), 1u);

    // A history folder that cannot be made (a file is in its place).
    std::string blocked = tmp / "blocked.md";
    ASSERT_TRUE(writeFile(FS::historyDir(blocked), "in the way"));
    EXPECT_EQ(ask("{cmd: 'hsnap', path: " + js(blocked) + ", text: 'x'}"), false);

    std::string far = outside / "doc.md";
    EXPECT_EQ(ask("{cmd: 'hsnap', path: " + js(far) + ", text: 'x'}"), false);
    EXPECT_TRUE(FS::historyList(far).empty());
}

TEST_F(SearchHistory, SideDataRoundTrip) {
    std::string doc = tmp / "doc.md";
    ASSERT_TRUE(writeFile(doc, "text"));
    std::string p = js(doc);
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + p + "}"), json::object());
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + p + ", kind: 'thoughts', data: [{id: 'a', text: 'hm'}]}"), true);
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + p + ", kind: 'thoughts'}"),
              json::parse(R"([{"id": "a", "text": "hm"}])"));
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + p + ", kind: 'cuts'}"), nullptr);
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + p + ", kind: ''}"),
              json::parse(R"({"thoughts": [{"id": "a", "text": "hm"}], "v": 1})"));
    // Already stored: nothing to write, still a success.
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + p + ", kind: 'thoughts', data: [{id: 'a', text: 'hm'}]}"), true);
    // The whole object at once; "data" absent stores null under a kind.
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + p + ", data: {colw: 3, door: true}}"), true);
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + p + ", kind: 'cuts'}"), true);
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + p + "}"),
              json::parse(R"({"colw": 3, "door": true, "cuts": null, "v": 1})"));

    std::string far = js(outside / "doc.md");
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + far + ", kind: 'thoughts', data: [{id: 'b'}]}"), false);
    EXPECT_EQ(ask("{cmd: 'sideGet', path: " + far + "}"), nullptr);
}

TEST_F(SearchHistory, SideDataWriteFailureAnswersFalse) {
    // A project whose side file for doc.md is taken by a folder with
    // something in it: the atomic replace cannot put a file there.
    ASSERT_EQ(mkdir((tmp / "proj").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(tmp / "proj/.noravi/doc.md.json/keep", "x"));
    std::string doc = tmp / "proj/doc.md";
    ASSERT_TRUE(writeFile(doc, "text"));
    EXPECT_EQ(ask("{cmd: 'sideSet', path: " + js(doc) + ", kind: 'thoughts', data: [{id: 'a'}]}"), false);
}

TEST_F(SearchHistory, OwnWordsAndCloud) {
    std::string doc = tmp / "doc.md";
    ASSERT_TRUE(writeFile(doc, "These are my own words, written here.\n"));
    EXPECT_EQ(ask("{cmd: 'ownWords', text: 'my own words'}"), true);
    EXPECT_EQ(ask("{cmd: 'ownWords', text: 'words of someone else'}"), false);
    EXPECT_EQ(ask("{cmd: 'ownWords'}"), false);

    const json local = {{"state", "local"}};
    EXPECT_EQ(ask("{cmd: 'cloud', path: " + js(doc) + "}"), local);
    EXPECT_EQ(ask("{cmd: 'cloud'}"), local);
    EXPECT_EQ(ask("{cmd: 'cloud', path: " + js(outside / "x.md") + "}"), local);
}

// A link in the folder to a place the window may not read must not hand its
// text out through the folder-wide commands; a link to a document of the
// folder still counts.
TEST_F(SearchHistory, LinksOutOfTheWindowsPlacesAreLeftOut) {
    ASSERT_TRUE(writeFile(outside / "secret.md", "top secret words\n"));
    ASSERT_TRUE(writeFile(outside / "far/away.md", "far words\n"));
    ASSERT_TRUE(writeFile(tmp / "mine.md", "my secret words\n"));
    ASSERT_EQ(symlink((outside / "secret.md").c_str(), (tmp / "lnk.md").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "mine.md").c_str(), (tmp / "alias.md").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (tmp / "out").c_str()), 0);
    ASSERT_EQ(ask("{cmd: 'read', path: " + js(tmp / "lnk.md") + "}"), (json{{"error", "Access denied"}}));

    auto pathsOf = [](const json& list) {
        std::set<std::string> out;
        for (const json& e : list)
            out.insert(e["path"].get<std::string>());
        return out;
    };
    const std::set<std::string> readable = {tmp / "alias.md", tmp / "mine.md"};
    EXPECT_EQ(pathsOf(ask("{cmd: 'search', q: 'secret words'}")), readable);
    EXPECT_EQ(pathsOf(ask("{cmd: 'gsearch', q: 'secret words', tok: 1}")["groups"]), readable);
    EXPECT_EQ(ask("{cmd: 'ownWords', text: 'top secret words'}"), false);
    EXPECT_EQ(ask("{cmd: 'ownWords', text: 'my secret words'}"), true);
    EXPECT_EQ(ask("{cmd: 'excerpts', paths: [" + js(tmp / "lnk.md") + ", " + js(tmp / "alias.md") + "]}"),
              (json{{tmp / "alias.md", "my secret words"}}));
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'secret.md'}"), nullptr);
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'away.md'}"), nullptr);
    EXPECT_EQ(ask("{cmd: 'findFile', name: 'alias.md'}"), tmp / "alias.md");
}

}  // namespace
