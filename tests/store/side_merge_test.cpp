/*
 * Merges pairs of small JSON documents and checks what survives, then how list entries are keyed
 * and how numbered copies of a file are found on disk. An entry's key, its string id or else its
 * truncated time, ties together the two sides' versions of it and also its deletion time under
 * "gone". The order of the arguments matters, since ties go to the first side. Documents are
 * mostly given as JSON text; infinity and NaN, which that text cannot express, are built directly.
 */
#include "store/side_merge.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using json = nlohmann::json;

// Throws on malformed text, so a mistyped row fails instead of passing as an empty document.
json j(const char* text) { return json::parse(text); }

// Merges and keeps only the keys a case looks at, so each row states just
// what it is about.
json mergedKeys(const json& a, const json& b, std::initializer_list<const char*> keys) {
    // A key the merge did not produce stays absent, so a row that wants {} also proves that
    // nothing was made up for it.
    json m = FS::mergeSide(a, b);
    json out = json::object();
    for (const char* k : keys)
        if (m.contains(k))
            out[k] = m[k];
    return out;
}

// For "name", "manual" wins from either side, and a value that is no string counts as missing. For
// "door", the greater "doorAt" wins, a missing one counts as 0 and a tie keeps the first side. A
// door that is not a boolean loses even with the stamp 9.
TEST(MergeSide, ScalarMembers) {
    struct Case {
        const char* a;
        const char* b;
        const char* want;  // the merged "name", "door", "doorAt", "gone", "colw"
    } cases[] = {
        {R"({"name":"auto"})", R"({"name":"manual"})", R"({"name":"manual"})"},
        {R"({"name":"manual"})", R"({"name":"auto"})", R"({"name":"manual"})"},
        {R"({"name":"auto"})", R"({"name":"draft"})", R"({"name":"auto"})"},
        {R"({})", R"({"name":5})", R"({})"},
        {R"({"name":5})", R"({"name":"draft"})", R"({"name":"draft"})"},
        {R"({"door":true,"doorAt":5})", R"({"door":false,"doorAt":7})", R"({"door":false,"doorAt":7})"},
        {R"({"door":true,"doorAt":7})", R"({"door":false,"doorAt":7})", R"({"door":true,"doorAt":7})"},
        {R"({"door":true})", R"({"door":false,"doorAt":0})", R"({"door":true})"},
        {R"({"door":[],"doorAt":9})", R"({"door":false})", R"({"door":false})"},
        {R"({"gone":{"x":5}})", R"({"gone":{"x":3,"y":-2}})", R"({"gone":{"x":5,"y":0}})"},
        {R"({"gone":{"x":"no"}})", R"({"gone":7})", R"({"gone":{"x":0}})"},
        {R"({})", R"({})", R"({})"},
        {R"({"colw":null})", R"({"colw":300})", R"({"colw":null})"},
        {R"({})", R"({"colw":[1,2]})", R"({"colw":[1,2]})"},
    };
    // "gone" is merged key by key with the greater time, and neither negative nor non-numeric
    // times go below 0: 5 and 3 give 5, -2 gives 0. "colw" is taken unchanged from the first side
    // that has the key, even when its value is null.
    for (const Case& c : cases)
        EXPECT_EQ(mergedKeys(j(c.a), j(c.b), {"name", "door", "doorAt", "gone", "colw"}), j(c.want))
            << c.a << " + " << c.b;
}

TEST(MergeSide, ResultShape) {
    // Unknown keys are dropped, "v" is written as 1 whatever came in, and the four lists are
    // present even when empty.
    json m = FS::mergeSide(j(R"({"v":7,"extra":1,"thoughts":[1]})"), j(R"({"other":{}})"));
    EXPECT_EQ(m, j(R"({"v":1,"elsewhere":[],"provenance":[],"cuts":[],"thoughts":[]})"));
    // Not objects at all: both count as empty.
    EXPECT_EQ(FS::mergeSide(json::array(), json("x")),
              j(R"({"v":1,"elsewhere":[],"provenance":[],"cuts":[],"thoughts":[]})"));
}

TEST(MergeSide, Lists) {
    struct Case {
        const char* kind;
        const char* a;
        const char* b;
        const char* want;
    } cases[] = {
        // b's newer p wins; sorted by time descending (p has time 0).
        {"thoughts", R"([{"id":"p","mtime":10}])", R"([{"id":"p","mtime":12},{"id":"q","time":3}])",
         R"([{"id":"q","time":3},{"id":"p","mtime":12}])"},
        // Equal stamps keep a's entry.
        {"cuts", R"([{"id":"p","mtime":4,"text":"a"}])", R"([{"id":"p","mtime":4,"text":"b"}])",
         R"([{"id":"p","mtime":4,"text":"a"}])"},
        // No string id: keyed by the truncated time; the greater stamp wins.
        {"elsewhere", R"([{"time":7.2}])", R"([{"time":7.9}])", R"([{"time":7.9}])"},
        {"elsewhere", R"([{"id":5,"time":7.9,"mtime":1}])", R"([{"time":7.2,"mtime":2}])",
         R"([{"time":7.2,"mtime":2}])"},
        // Provenance by "pos" ascending, missing as 0.
        {"provenance", R"([{"id":"a","pos":3},{"id":"b"}])", R"([{"id":"c","pos":1}])",
         R"([{"id":"b"},{"id":"c","pos":1},{"id":"a","pos":3}])"},
        // A list with a non-object counts as empty for that side.
        {"thoughts", R"([{"id":"a"},5])", R"([{"id":"b"}])", R"([{"id":"b"}])"},
        {"thoughts", R"([1])", R"(["x"])", R"([])"},
        {"thoughts", R"({"id":"a"})", R"([])", R"([])"},
    };
    for (const Case& c : cases) {
        // A braced list of pairs that start with a string becomes a JSON object, here with the one
        // key under test.
        json a = {{c.kind, j(c.a)}};
        json b = {{c.kind, j(c.b)}};
        EXPECT_EQ(FS::mergeSide(a, b)[c.kind], j(c.want)) << c.kind << ": " << c.a << " + " << c.b;
    }
}

TEST(MergeSide, GoneDropsEntriesDeletedAfterTheirLastChange) {
    // x goes because a deletion at the same time, 100, counts as later; y was changed at 101,
    // after its deletion at 100. z has no time, which counts as 0 and equals its deletion. w was
    // never deleted.
    json a = j(R"({"thoughts":[{"id":"x","mtime":100},{"id":"y","mtime":101},{"id":"z"},{"id":"w"}],
                   "gone":{"x":100}})");
    json b = j(R"({"gone":{"y":100,"z":0}})");
    json m = FS::mergeSide(a, b);
    EXPECT_EQ(m["thoughts"], j(R"([{"id":"y","mtime":101},{"id":"w"}])"));
    // The deletion may come from either side.
    EXPECT_EQ(FS::mergeSide(b, a)["thoughts"], m["thoughts"]);
}

TEST(MergeSide, NumbersKeepTheirType) {
    json m = FS::mergeSide(j(R"({"gone":{"a":5,"b":2.5},"door":true,"doorAt":3})"),
                           j(R"({"gone":{"a":4}})"));
    // Compared as text because JSON values 5 and 5.0 are equal, so a number turned into a float
    // would go unnoticed otherwise.
    EXPECT_EQ(m.dump(), R"({"cuts":[],"door":true,"doorAt":3,"elsewhere":[],"gone":{"a":5,"b":2.5},"provenance":[],"thoughts":[],"v":1})");
}

// Times are cut toward zero, so -3.7 gives -3. Values beyond 64 bits stop at the nearest limit,
// since converting such a double to an integer is undefined in C++. NaN and non-numbers count as
// 0.
TEST(SideEntryKey, Forms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        json entry;
        const char* want;
    } cases[] = {
        {j(R"({"id":"abc","time":5})"), "abc"},
        {j(R"({"id":7,"time":57.9})"), "t57"},
        {j(R"({"time":-3.7})"), "t-3"},
        {j(R"({})"), "t0"},
        {j(R"({"time":"12"})"), "t0"},
        {j(R"({"time":1e300})"), "t9223372036854775807"},
        {j(R"({"time":-1e300})"), "t-9223372036854775808"},
        {json{{"time", inf}}, "t9223372036854775807"},
        {json{{"time", -inf}}, "t-9223372036854775808"},
        {json{{"time", std::nan("")}}, "t0"},
        {j(R"({"time":9223372036854775807})"), "t9223372036854775807"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FS::sideEntryKey(c.entry), c.want) << c.entry.dump();
}

TEST(MergeSide, HostileTimesDoNotBreakTheMerge) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so sorting by it directly would break the ordering that
    // a sort relies on.
    json a = {{"elsewhere", {{{"time", inf}}, {{"time", std::nan("")}, {"mtime", std::nan("")}}}},
              {"gone", {{"t0", inf}}}};
    json b = {{"elsewhere", {{{"id", "big"}, {"time", 1e300}}, {{"time", -inf}}}}};
    json m = FS::mergeSide(a, b);
    // The NaN entry keys as t0 and was deleted at "infinity"; the entry of
    // minus infinity is older than any deletion; the others stay, newest
    // first, and the result can be written as JSON.
    ASSERT_EQ(m["elsewhere"].size(), 2u);
    EXPECT_EQ(FS::sideEntryKey(m["elsewhere"][0]), "t9223372036854775807");
    EXPECT_EQ(FS::sideEntryKey(m["elsewhere"][1]), "big");
    // With false as the last argument, a parse failure gives a discarded value instead of
    // throwing.
    json back = json::parse(m.dump(), nullptr, false);
    EXPECT_FALSE(back.is_discarded());
}

TEST(SyncDuplicates, MatchesNumberedCopiesOnly) {
    testsupport::TempDir dir;
    for (const char* name : {"b.md.json", "b.md 2.json", "b.md 10.json", "b.md copy.json",
                             "b.md 2.json.bak", "B.md 3.json", "b.md .json", "b.md 2x.json", "xb.md 4.json"})
        ASSERT_TRUE(testsupport::writeFile(dir / name, "{}"));
    // The order is that of text, so 10 comes before 2. The file itself, other letter case and
    // anything before or after the expected form are left out.
    EXPECT_EQ(FS::syncDuplicates(dir / "b.md.json"),
              (std::vector<std::string>{dir / "b.md 10.json", dir / "b.md 2.json"}));
    // Metacharacters in the name match only themselves.
    ASSERT_TRUE(testsupport::writeFile(dir / "a+(1).md 3.json", "{}"));
    // Read as a pattern, "a+" would accept the "aa" of this name.
    ASSERT_TRUE(testsupport::writeFile(dir / "aa(1).md 3.json", "{}"));
    EXPECT_EQ(FS::syncDuplicates(dir / "a+(1).md.json"), std::vector<std::string>{dir / "a+(1).md 3.json"});
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(FS::syncDuplicates(dir / "missing/b.md.json").empty());
}

}  // namespace
