// The editor page in a real web view, with the test playing the native
// side: a fixture shared by the page's real-view tests.
#pragma once

#include "web/app_scheme.h"
#include "web/asset_bundle.h"

#include "tests/support/web_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pagetest {

using namespace testsupport;
using nlohmann::json;
using namespace std::chrono_literals;

// Uncaught page errors reach the test as "log" messages, as they reach the
// program.
constexpr char kErrorScript[] =
    "window.addEventListener('error',function(e){webkit.messageHandlers.app.postMessage("
    "{cmd:'log',msg:e.message+' '+e.lineno+':'+e.colno})})";

class EditorPage : public testing::Test {
protected:
    EditorPage() = default;
    // The page in a web view of `context`, which serves it.
    explicit EditorPage(WebKitWebContext* context) : web(context) {}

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
        // The page is a module: it runs once its imports are in, which may
        // be after the load itself has finished.
        ASSERT_TRUE(spinUntil([&] {
            auto v = evaluate(web.view(), "typeof oq === 'object'");
            return v.ok && v.value == true;
        }, kWait)) << "the page never set up window.oq";
    }

    static constexpr auto kWait = std::chrono::milliseconds(90000);

    // The next message with this command at or after `from`; `from` moves
    // past it. The search has no side effects, since spinUntil may ask again
    // after it has been satisfied.
    std::optional<json> waitFor(const std::string& cmd, size_t& from) {
        std::optional<size_t> at;
        spinUntil([&] {
            const auto& all = web.messages();
            for (size_t i = from; i < all.size(); ++i) {
                if (all[i].value("cmd", "") == cmd) {
                    at = i;
                    return true;
                }
            }
            return false;
        }, kWait);
        if (!at)
            return std::nullopt;
        from = *at + 1;
        return web.messages()[*at];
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


}  // namespace pagetest
