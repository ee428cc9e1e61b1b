/*
 * Checks how a copy is marked as the program's own, and how the marks come back when something
 * else rewrites the same text. The fixture swaps in an in-memory pasteboard and a hand-driven
 * clock, so a test can write, let foreign content replace it and move time on without waiting. A
 * marked clipWrite schedules timed passes that read the board again. A pass restores the marks if
 * the text is still the same after normalising, unless a later write or a forget has come in
 * between.
 */
#include "platform/clock.h"
#include "platform/pasteboard.h"
#include "store/clipboard.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::kPlainTextType;

namespace {

class Clipboard : public ::testing::Test {
protected:
    // The board is handed over by unique_ptr, so pb only borrows it and is good until the next
    // setPasteboard. The clock is a member, which is why TearDown has to unhook it before the
    // fixture goes away.
    void SetUp() override {
        auto board = std::make_unique<platform::MemoryPasteboard>();
        pb = board.get();
        platform::setPasteboard(std::move(board));
        FS::setClipboardClock(&clock);
    }
    void TearDown() override {
        FS::setClipboardClock(nullptr);
        platform::setPasteboard(nullptr);
    }

    // The double answers at once, so the callbacks have run on return.
    bool own() {
        bool answer = false;
        FS::clipboardIsOwn([&](bool o) { answer = o; });
        return answer;
    }
    json ext() {
        // Starts as a value no test expects, so a callback that never ran can't pass for a null
        // answer.
        json answer = "unset";
        FS::clipboardExt([&](json e) { answer = std::move(e); });
        return answer;
    }

    platform::ManualClock clock;
    platform::MemoryPasteboard* pb = nullptr;
};

TEST(ClipFingerprint, Normalises) {
    const std::string base = FS::clipFingerprint("one\ntwo three");
    EXPECT_EQ(base.size(), 64u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    // CRLF counts as LF and a no-break space as a plain space; white space at either end is
    // dropped, the ideographic space included. A lone CR is not folded, and case matters.
    EXPECT_EQ(FS::clipFingerprint("one\r\ntwo\u00a0three"), base);
    EXPECT_EQ(FS::clipFingerprint("\n\t one\ntwo three \u3000\r\n\n"), base);
    EXPECT_NE(FS::clipFingerprint("one\rtwo three"), base);
    EXPECT_NE(FS::clipFingerprint("One\ntwo three"), base);
    // SHA-256 of the empty text.
    EXPECT_EQ(FS::clipFingerprint(" \n"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Clipboard, OwnCopyCarriesMarksInOrder) {
    FS::clipWrite("hello", std::string("<b>hello</b>"), true, std::string(R"({"k":[1]})"));
    ASSERT_EQ(pb->items().size(), 4u);
    EXPECT_EQ(pb->items()[0].type, kPlainTextType);
    EXPECT_EQ(pb->items()[1].type, platform::kHTMLType);
    EXPECT_EQ(pb->items()[2].type, FS::internalMimeType);
    EXPECT_EQ(pb->items()[2].data, FS::clipFingerprint("hello"));
    EXPECT_EQ(pb->items()[3].type, FS::extMimeType);
    EXPECT_TRUE(own());
    EXPECT_EQ(ext(), json({{"k", {1}}}));
}

TEST_F(Clipboard, NotOwnCarriesNoPrivateTypes) {
    // The extra data is valid JSON here, yet own = false keeps it off the board too: the plain
    // text is the one item.
    FS::clipWrite("hello", std::nullopt, false, std::string("{}"));
    ASSERT_EQ(pb->items().size(), 1u);
    EXPECT_FALSE(own());
    EXPECT_EQ(ext(), json(nullptr));
    EXPECT_EQ(clock.pendingCount(), 0u) << "no passes without own";
}

TEST_F(Clipboard, ExtraDataMustBeObjectOrArray) {
    // A JSON string, a number, broken JSON and null: each costs the copy its extra data but not
    // its own mark.
    for (const char* data : {R"("bare")", "42", "{broken", "null"}) {
        FS::clipWrite("t", std::nullopt, true, std::string(data));
        EXPECT_TRUE(own());
        EXPECT_EQ(ext(), json(nullptr)) << data;
    }
    FS::clipWrite("t", std::nullopt, true, std::string("[1,2]"));
    EXPECT_EQ(ext(), json({1, 2}));
}

TEST_F(Clipboard, AnotherCopyIsNotOwn) {
    FS::clipWrite("mine", std::nullopt, true, std::string("{}"));
    pb->foreignWrite({{kPlainTextType, "theirs"}});
    EXPECT_FALSE(own());
    EXPECT_EQ(ext(), json(nullptr));
    clock.advance(1);
    EXPECT_FALSE(own()) << "the passes leave other text alone";
    pb->foreignWrite({});
    EXPECT_FALSE(own());
}

TEST_F(Clipboard, PassesRestoreMarksOnSameText) {
    const char* variants[] = {"line one\r\nline\u00a0two\n\n", "line one\nline two", "\n  line one\nline two  "};
    for (const char* variant : variants) {
        FS::clipWrite("line one\nline two", std::nullopt, true, std::string(R"({"from":"page"})"));
        // The foreign write lands at 0.01 s and the next step ends at 0.025 s, just past the pass
        // at 0.02 s.
        clock.advance(0.01);
        pb->foreignWrite({{kPlainTextType, variant}});
        EXPECT_FALSE(own());
        clock.advance(0.015);  // the 0.02 s pass
        EXPECT_TRUE(own()) << variant;
        EXPECT_EQ(ext(), json({{"from", "page"}}));
        EXPECT_EQ(pb->get(kPlainTextType), variant) << "the text itself is left as it is";
        // Runs out the passes still waiting, so that none reaches into the next round.
        clock.advance(1);
    }
}

TEST_F(Clipboard, PassesEndAfterEightTenths) {
    FS::clipWrite("text", std::nullopt, true, std::nullopt);
    EXPECT_EQ(clock.pendingCount(), 5u);
    // 0.5 + 0.31 = 0.81 s, so the last of the five passes comes after the foreign write and is
    // enough to restore the mark. Once it has run nothing watches the board, and the same foreign
    // text stays foreign.
    clock.advance(0.5);
    pb->foreignWrite({{kPlainTextType, "text"}});
    clock.advance(0.31);  // the 0.8 s pass
    EXPECT_TRUE(own());
    EXPECT_EQ(pb->get(FS::extMimeType), std::nullopt);
    EXPECT_EQ(clock.pendingCount(), 0u);
    pb->foreignWrite({{kPlainTextType, "text"}});
    clock.advance(5);
    EXPECT_FALSE(own());
}

TEST_F(Clipboard, ForgetAndLaterWritesStopPasses) {
    FS::clipWrite("text", std::nullopt, true, std::nullopt);
    FS::bumpCopyGeneration();  // "clipForget"
    pb->foreignWrite({{kPlainTextType, "text"}});
    clock.advance(1);
    EXPECT_FALSE(own());

    FS::clipWrite("first", std::nullopt, true, std::nullopt);
    FS::setClipboard("second");
    EXPECT_EQ(pb->items().size(), 2u);
    EXPECT_TRUE(own());
    pb->foreignWrite({{kPlainTextType, "first"}});
    clock.advance(1);
    EXPECT_FALSE(own()) << "the first copy's passes ended with the second write";
}

TEST_F(Clipboard, PassRechecksGenerationWhenItsReadCompletes) {
    FS::clipWrite("text", std::nullopt, true, std::nullopt);
    pb->foreignWrite({{kPlainTextType, "text"}});
    pb->holdReads(true);
    clock.advance(0.03);  // the 0.02 s pass starts its read
    ASSERT_EQ(pb->pendingReads(), 1u);
    std::uint64_t before = FS::copyGeneration();
    FS::bumpCopyGeneration();  // a forget while the read is on its way
    pb->release();
    EXPECT_EQ(FS::copyGeneration(), before + 1);
    EXPECT_FALSE(own());
}

TEST_F(Clipboard, SetClipboardMarksWithoutExtra) {
    FS::setClipboard("plain");
    ASSERT_EQ(pb->items().size(), 2u);
    EXPECT_TRUE(own());
    EXPECT_EQ(ext(), json(nullptr));
    EXPECT_EQ(clock.pendingCount(), 0u);
    bool o = false;
    json e = "unset";
    FS::clipInfo([&](bool own, json ext) {
        o = own;
        e = std::move(ext);
    });
    EXPECT_TRUE(o);
    EXPECT_EQ(e, json(nullptr));
}

}  // namespace
