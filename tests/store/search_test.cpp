/*
 * Runs search, file lookup, folder listing and previews over small trees written to temporary
 * folders, and compares the results with exact expectations. Plain queries go through one helper
 * that supplies a job nobody cancels; tests that need a cancelled job, a link rule or the
 * prefilter switch call the store directly. Results come back as JSON groups, one per file, and
 * their order is part of what is checked. Links, pipes, cloud placeholders and invalid bytes are
 * put in the trees on purpose, because a walk has to get past them without hanging, looping or
 * counting a file twice. The cloud provider is state shared between tests, so the case that
 * replaces it also clears it.
 */
#include "platform/cloud.h"
#include "store/preview.h"
#include "store/search.h"
#include "store/search_engine.h"
#include "store/tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <set>

using nlohmann::json;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

FS::SearchResult find(const std::string& folder, const std::string& q, bool cs = false, bool ww = false,
                      bool rx = false) {
    FS::Job job;
    return FS::search(folder, q, cs, ww, rx, job);
}

// Keeps the order of the groups, so comparing the list checks sorting as well as content. The name
// is the last path component alone: "b/z.md" shows up as "z.md".
std::vector<std::string> groupNames(const FS::SearchResult& r) {
    std::vector<std::string> out;
    for (const json& g : r.groups)
        out.push_back(g["name"]);
    return out;
}

TEST(Search, GroupsInPathOrderWithCounts) {
    TempDir t;
    for (const char* name : {"c.md", "a.md", "b/z.md", "b.md", "\u00e9.md", "e\u0301x.md"})
        writeFile(t / name, "one Apple and one apple\n");
    writeFile(t / "none.md", "pear");
    // The next three must not be found although they hold the word: a wrong extension, a hidden
    // file and a file below node_modules.
    writeFile(t / "skip.txt", "apple");
    writeFile(t / ".hidden.md", "apple");
    writeFile(t / "node_modules/m.md", "apple");
    FS::SearchResult r = find(t.path(), "apple");
    EXPECT_FALSE(r.error);
    // Paths compare after canonical composition, so "e"+U+0301 sorts as "é".
    EXPECT_EQ(groupNames(r), (std::vector<std::string>{"a.md", "b.md", "z.md", "c.md", "\u00e9.md", "e\u0301x.md"}));
    EXPECT_EQ(r.files, 6);
    EXPECT_EQ(r.matches, 12);
    const json& g = r.groups[0];
    EXPECT_EQ(g["path"], t / "a.md");
    EXPECT_EQ(g["count"], 2);
    EXPECT_EQ(g["hits"][0]["m"], "Apple");
    // Offsets are half open: "one " fills units 0 to 3, so the match starts at 4 and ends before
    // 9.
    EXPECT_EQ(g["hits"][0]["f"], 4);
    EXPECT_EQ(g["hits"][0]["t"], 9);
    EXPECT_EQ(g["hits"][0]["b"], "one ");
    EXPECT_EQ(g["hits"][0]["a"], " and one apple");

    // Each of the six files has the word once in lower case and once capitalized, so matching case
    // halves the 12.
    EXPECT_EQ(find(t.path(), "apple", true).matches, 6);
}

TEST(Search, HitContext) {
    TempDir t;
    std::string longBefore(30, 'x');
    std::string text =
        "first line\n"                       // line 1
        "\t22 chars before here:target\ttail\n"  // line 2
        + longBefore + "target" + std::string(80, 'y') + "\n"  // line 3
        "\xF0\x9F\x98\x80" "abcdefghijklmnopqrstu" "target\r\n"  // emoji: 2 UTF-16 units
        "last target";
    writeFile(t / "a.md", text);
    FS::SearchResult r = find(t.path(), "target", true);
    ASSERT_EQ(r.groups.size(), 1u);
    const json& hits = r.groups[0]["hits"];
    ASSERT_EQ(hits.size(), 4u);

    EXPECT_EQ(hits[0]["l"], 2);
    // The tab and the 21 characters after it make exactly 22 units, the largest context that is
    // shown whole.
    EXPECT_EQ(hits[0]["b"], " 22 chars before here:") << "22 units: no ellipsis, tab as space";
    EXPECT_EQ(hits[0]["a"], " tail");

    EXPECT_EQ(hits[1]["l"], 3);
    // Only the front gets an ellipsis; the text after the match is cut at 70 units without a mark.
    EXPECT_EQ(hits[1]["b"], "\u2026" + std::string(22, 'x'));
    EXPECT_EQ(hits[1]["a"], std::string(70, 'y'));

    // The emoji takes two units; starting 22 units back lands on its second
    // half, which moves the start past it.
    EXPECT_EQ(hits[2]["l"], 4);
    EXPECT_EQ(hits[2]["b"], "\u2026abcdefghijklmnopqrstu");
    EXPECT_EQ(hits[2]["a"], "") << "the line break is trimmed";
    // Here the length in units is what counts, so the end is checked against the start instead of
    // a fixed offset.
    std::int64_t f = hits[2]["f"];
    EXPECT_EQ(hits[2]["t"], f + 6);

    EXPECT_EQ(hits[3]["l"], 5) << "a \"\\r\\n\" pair counts as one line break";
    EXPECT_EQ(hits[3]["b"], "last ");
}

TEST(Search, OffsetsAreUTF16Units) {
    TempDir t;
    // Units up to the second hit: 1 for the Chinese character, 2 for the emoji, 1 space, 3 for
    // "hit", 1 space, 1 for the replaced byte, 1 space, which makes 10. Counting bytes would give
    // larger numbers.
    writeFile(t / "a.md", "\u4e2d\xF0\x9F\x98\x80 hit \xff hit");
    FS::SearchResult r = find(t.path(), "hit");
    const json& hits = r.groups[0]["hits"];
    EXPECT_EQ(hits[0]["f"], 4);  // 1 + 2 + 1
    // The invalid byte decodes as one U+FFFD.
    EXPECT_EQ(hits[1]["f"], 10);
    EXPECT_EQ(hits[1]["b"], "\u4e2d\xF0\x9F\x98\x80 hit \uFFFD ");
}

TEST(Search, HitCapAndMultiLineMatch) {
    TempDir t;
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "word ";
    writeFile(t / "a.md", text);
    writeFile(t / "b.md", "line one\nline two");
    FS::SearchResult r = find(t.path(), "word");
    // The count covers every match while the list of hits stops at 60, so the size of the list
    // must not be used as the number of matches.
    EXPECT_EQ(r.groups[0]["count"], 100);
    EXPECT_EQ(r.groups[0]["hits"].size(), 60u);

    // The pattern reaches the engine as a backslash and an "n", which a regular expression reads
    // as a line break. The break inside the match is shown as a space.
    r = find(t.path(), "one\\nline", false, false, true);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0]["hits"][0]["m"], "one line");
    EXPECT_EQ(r.groups[0]["hits"][0]["a"], "") << "the after-context stays on the match's first line";
}

// Without rx the query is literal, so "a.b" finds itself once, while as a pattern it also finds
// "axb". "[y]" as a whole word finds nothing, since there is no word boundary between a space and
// a bracket. "x*" could match the empty string at every position, yet only the two real "x" count.
// A lone backslash is an ordinary character and no error.
TEST(Search, QueryKinds) {
    TempDir t;
    writeFile(t / "a.md", "cat concatenate a.b axb (x) [y]");
    struct Case {
        const char* query;
        bool ww, rx;
        std::int64_t matches;
    } cases[] = {
        {"cat", false, false, 2}, {"cat", true, false, 1}, {"a.b", false, false, 1},
        {"a.b", false, true, 2},  {"(x)", false, false, 1}, {"[y]", true, false, 0},
        {"", false, false, 0},    {"", false, true, 0},     {"x*", false, true, 2},
        {"\\", false, false, 0},
    };
    for (const Case& c : cases) {
        FS::SearchResult r = find(t.path(), c.query, false, c.ww, c.rx);
        EXPECT_FALSE(r.error) << c.query;
        EXPECT_EQ(r.matches, c.matches) << c.query << " ww=" << c.ww << " rx=" << c.rx;
    }
    // A pattern that does not compile is reported through the error, with the result otherwise
    // empty, so a caller can tell it from a search without matches.
    FS::SearchResult bad = find(t.path(), "a(b", false, false, true);
    EXPECT_EQ(bad.error, "Invalid pattern");
    EXPECT_TRUE(bad.groups.empty());
    EXPECT_EQ(bad.matches, 0);
    EXPECT_EQ(bad.files, 0);
}

TEST(Search, WalkLimits) {
    TempDir t;
    writeFile(t / "real/a.md", "needle");
    ASSERT_EQ(::symlink((t / "real").c_str(), (t / "linked").c_str()), 0);
    // This link leads back to the top and would make a walk that enters it go round; the one above
    // would list a.md a second time.
    ASSERT_EQ(::symlink(t.path().c_str(), (t / "real/up").c_str()), 0);
    // A blocking open of a pipe waits for a writer, so the name ending in .md must not be enough
    // for the walk to read it.
    ASSERT_EQ(::mkfifo((t / "fifo.md").c_str(), 0600), 0);
    FS::SearchResult r = find(t.path(), "needle");
    ASSERT_EQ(r.files, 1);
    EXPECT_EQ(r.groups[0]["path"], t / "real/a.md");
    EXPECT_EQ(find(t / "missing", "needle").files, 0);
}

TEST(Search, CancelledJobFindsNothing) {
    TempDir t;
    writeFile(t / "a.md", "needle");
    FS::Job job;
    // Cancelled before the search begins, so even a file that would match is not reported.
    job.setCancelled(true);
    EXPECT_TRUE(job.isCancelled());
    EXPECT_EQ(FS::search(t.path(), "needle", false, false, false, job).files, 0);
}

TEST(Search, MatchCapKeepsTheFirstFilesInPathOrderAndSaysSo) {
    TempDir t;
    // The first file is slow to search: with the files searched side by
    // side, the small ones after it finish first, yet only those that fit
    // under the cap behind it in path order may count.
    std::string big, small;
    // One "x" per line gives 15000 matches here, and each small file holds 1000. The first five
    // small ones bring the total to 20000.
    for (int i = 0; i < 15000; ++i)
        big += "x " + std::string(200, 'y') + "\n";
    for (int i = 0; i < 1000; ++i)
        small += "x ";
    writeFile(t / "a000.md", big);
    std::vector<std::string> want = {"a000.md"};
    for (int i = 1; i <= 60; ++i) {
        // Starting from 101 keeps every number at three digits, so the order of the names as text
        // is also their numeric order.
        const std::string name = "f" + std::to_string(100 + i) + ".md";
        writeFile(t / name, small);
        if (i <= 5)
            want.push_back(name);
    }
    // The order in which files finish can differ from run to run, so one good result would prove
    // little.
    for (int run = 0; run < 3; ++run) {
        FS::SearchResult r = find(t.path(), "x");
        EXPECT_EQ(groupNames(r), want) << "run " << run;
        EXPECT_EQ(r.matches, FS::kSearchMatchCap);
        EXPECT_TRUE(r.cut);
    }
    // Under the cap nothing is left out, and nothing says so.
    FS::SearchResult few = find(t.path(), "y{200}", false, false, true);
    EXPECT_EQ(few.matches, 15000);
    EXPECT_FALSE(few.cut);
}

// With nested repetition, the 64 letters before "!" can be split up in exponentially many ways
// before the match fails. Giving up on that file must neither set the error nor keep b.md from
// being found.
TEST(Search, RunawayPatternCountsAsNoMatch) {
    TempDir t;
    writeFile(t / "a.md", std::string(64, 'a') + "!");
    writeFile(t / "b.md", "aaa");
    FS::SearchResult r = find(t.path(), "(a+)+$", true, false, true);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(groupNames(r), (std::vector<std::string>{"b.md"}));
}

// Reports a single path as a cloud file that is not on disk yet, and ignores requests to download
// it.
struct FakeCloud final : platform::cloud::Provider {
    std::string placeholder;
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string& path) const override { return path == placeholder; }
    bool isNotDownloaded(const std::string& path) const override { return path == placeholder; }
    void startDownload(const std::string&) override {}
};

TEST(Search, SkipsCloudPlaceholders) {
    TempDir t;
    writeFile(t / "a.md", "needle");
    writeFile(t / "b.md", "needle");
    auto cloud = std::make_unique<FakeCloud>();
    // Has to be set before the move below, which leaves this pointer empty.
    cloud->placeholder = t / "a.md";
    platform::cloud::setProviderForTesting(std::move(cloud));
    FS::SearchResult r = find(t.path(), "needle");
    // Cleared before the check, so the fake does not answer for tests that run later.
    platform::cloud::setProviderForTesting(nullptr);
    EXPECT_EQ(groupNames(r), (std::vector<std::string>{"b.md"}));
}

TEST(Prefilter, Kinds) {
    using K = FS::searchengine::Prefilter::Kind;
    // Exact is for needles whose bytes can be looked for as they are: case matters, or the letters
    // have no case, as with Japanese. AsciiFold looks for the lowercased needle. None stands for a
    // needle that cannot rule out a file, such as an empty one or an accented letter whose case is
    // ignored.
    auto pf = [](const std::u16string& q, bool cs) { return FS::searchengine::literalPrefilter(q, cs); };
    EXPECT_EQ(pf(u"Hello", true).kind, K::Exact);
    EXPECT_EQ(pf(u"Hello", false).kind, K::AsciiFold);
    EXPECT_EQ(pf(u"Hello", false).needle, "hello");
    EXPECT_EQ(pf(u"\u65e5\u672c\u8a9e", false).kind, K::Exact);
    EXPECT_EQ(pf(u"\u00c9", false).kind, K::None);
    EXPECT_EQ(pf(u"", false).kind, K::None);
    // Characters beyond ASCII that case-insensitive matching equates with
    // the needle's letters keep a file in.
    FS::searchengine::Prefilter k = pf(u"kiss", false);
    EXPECT_TRUE(k.mayMatch("\u212A" "iss"));   // Kelvin sign
    EXPECT_TRUE(k.mayMatch("ki\u017Fs"));      // long s
    EXPECT_TRUE(k.mayMatch("KI\u00DF"));       // sharp s folds to "ss"
    EXPECT_TRUE(k.mayMatch("xKiSsx"));
    EXPECT_FALSE(k.mayMatch("kis s"));
}

// The prefilter must never change an answer: search a corpus full of case
// traps with it and without it and compare everything.
TEST(Prefilter, SameAnswersAsPlainSearch) {
    TempDir t;
    const char* pieces[] = {
        "Straße",   "STRASSE", "strasse", "\u1E9E",   "ﬁle",    "FILE",    "\u212Aelvin", "kelvin",
        "ſtar",     "star",    "İstanbul", "istanbul", "ı",      "Café",    "cafe\u0301", "CAFÉ",
        "日本語",   "にほん",  "ΣΊΣΥΦΟΣ",  "σίσυφος",  "a.b",    "a*b",     "\xff\xfe",    "\uFFFD",
        "\t",       "\r\n",    "word",      "Word",     "WORDS",  "swords",  "émigré",     "ÉMIGRÉ",
        "\xF0\x9F\x98\x80",    "ǅ",        "ǆ",        "Ǆ",      "µ",       "μ",           "Μ",
    };
    // The fixed seed makes the corpus the same on each run with the same library, so a difference
    // can be reproduced.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> len(0, 60);
    for (int f = 0; f < 80; ++f) {
        std::string text;
        int n = len(rng);
        // A file may get no pieces at all, which puts empty files into the comparison as well.
        for (int i = 0; i < n; ++i) {
            text += pieces[pick(rng)];
            text += (i % 7 == 0) ? "\n" : " ";
        }
        writeFile(t / ("d" + std::to_string(f / 10) + "/f" + std::to_string(f) + ".md"), text);
    }
    // U+FFFD must also find files holding the raw bytes FF FE, which decode to it without
    // containing its UTF-8 form.
    const char* queries[] = {"strasse", "STRAẞE", "ß", "file", "ﬁ", "kelvin", "k", "star", "s",
                             "istanbul", "i", "ı", "İ", "café", "CAFE", "日本", "σίσυφος", "ΣΊΣΥΦΟΣ",
                             "a.b", "word", "Words", "\uFFFD", "\uFFFD ", "émigré", "µ", "ǆ", "\t",
                             "\xF0\x9F\x98\x80", "e\u0301"};
    for (const char* q : queries) {
        for (bool cs : {false, true}) {
            for (bool ww : {false, true}) {
                FS::Job job;
                // The two runs differ in the last argument alone, which switches the prefilter.
                FS::SearchResult a = FS::searchengine::run(t.path(), q, cs, ww, false, job, true);
                FS::SearchResult b = FS::searchengine::run(t.path(), q, cs, ww, false, job, false);
                EXPECT_EQ(a.groups, b.groups) << q << " cs=" << cs << " ww=" << ww;
                EXPECT_EQ(a.matches, b.matches) << q;
            }
        }
    }
}

TEST(FindFile, PrefersTheDocumentsFolder) {
    TempDir t;
    writeFile(t / "deep/er/pic.png", "1");
    writeFile(t / "doc/sub/pic.png", "2");
    writeFile(t / "doc/pic.png", "3");
    writeFile(t / "other/attachments/shot.png", "4");
    writeFile(t / "doc/attachments/shot.png", "5");
    writeFile(t / "x/long/SHOT.PNG", "6");
    writeFile(t / "a/b.jpg", "7");
    writeFile(t / "abcdef/b.jpg", "8");
    // The copy directly in the document's folder wins over the one in its subfolder and the one
    // elsewhere.
    EXPECT_EQ(FS::findFile(t.path(), "pic.png", t / "doc"), t / "doc/pic.png");
    // Neither the case of the name nor a doubled slash in the folder may change the answer.
    EXPECT_EQ(FS::findFile(t.path(), "PIC.png", t.path() + "//doc"), t / "doc/pic.png");
    EXPECT_EQ(FS::findFile(t.path(), "shot.png", t / "doc"), t / "doc/attachments/shot.png");
    // With no copy near the given folder, a/b.jpg is preferred to the longer path abcdef/b.jpg.
    EXPECT_EQ(FS::findFile(t.path(), "b.jpg", t / "elsewhere"), t / "a/b.jpg");
    EXPECT_EQ(FS::findFile(t.path(), "", t / "doc"), std::nullopt);
    EXPECT_EQ(FS::findFile(t.path(), "nothing.png", t / "doc"), std::nullopt);
}

TEST(FindFile, FollowsLinksOnceAndSkipsHidden) {
    TempDir t;
    writeFile(t / "real/img.png", "1");
    writeFile(t / ".hidden/z.png", "2");
    writeFile(t / "node_modules/z.png", "3");
    // Unlike the search, this lookup enters linked folders, so a link back to the top has to be
    // recognized for the walk to end.
    ASSERT_EQ(::symlink(t.path().c_str(), (t / "real/loop").c_str()), 0);
    ASSERT_EQ(::symlink((t / "real").c_str(), (t / "via").c_str()), 0);
    EXPECT_EQ(FS::findFile(t / "via", "img.png", t / "x"), t / "via/img.png");
    EXPECT_EQ(FS::findFile(t.path(), "z.png", t / "x"), std::nullopt);
    std::optional<std::string> found = FS::findFile(t.path(), "img.png", t / "x");
    ASSERT_TRUE(found);
    // The folder can be reached by either name and is entered once, so both answers are right.
    EXPECT_TRUE(*found == t / "real/img.png" || *found == t / "via/img.png") << *found;
}

// Many writers keep their notes behind a link (~/Notes -> ~/Sync/Notes): the
// folder a walk starts from is followed, links below it are not entered.
TEST(WalkRoot, AFolderThatIsALinkWalksLikeItsTarget) {
    TempDir t;
    writeFile(t / "real/a.md", "# A\nfirst words here\n");
    writeFile(t / "real/sub/b.md", "second words\n");
    ASSERT_EQ(::symlink((t / "real").c_str(), (t / "Notes").c_str()), 0);
    ASSERT_EQ(::symlink((t / "real/sub").c_str(), (t / "real/again").c_str()), 0);

    auto asNotes = [&](std::string text) {
        const std::string from = t / "real", to = t / "Notes";
        // Goes on behind the inserted text, so a replacement is never scanned again.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const json realTree = FS::folderTree(t / "real", true).tree;
    // The two entries are a.md and sub; the link "again" is not among them.
    ASSERT_EQ(realTree.size(), 2u) << realTree;
    EXPECT_EQ(FS::folderTree(t / "Notes", true).tree.dump(), asNotes(realTree.dump()));

    FS::SearchResult real = find(t / "real", "words");
    ASSERT_EQ(real.files, 2);
    EXPECT_EQ(find(t / "Notes", "words").groups.dump(), asNotes(real.groups.dump()));
    std::vector<std::string> docs = FS::markdownDocuments(t / "Notes");
    EXPECT_EQ(std::set<std::string>(docs.begin(), docs.end()),
              (std::set<std::string>{t / "Notes/a.md", t / "Notes/sub/b.md"}));
    // The set above hides repeats, so the size is what shows that b.md was not listed a second
    // time through "again".
    EXPECT_EQ(docs.size(), 2u);
    EXPECT_TRUE(FS::textInFolder("second words", t / "Notes"));
    EXPECT_EQ(FS::findFile(t / "Notes", "a.md", t / "Notes"), t / "Notes/a.md");
    EXPECT_EQ(FS::preview(t / "Notes/a.md"), "first words here");
}

// A walk reads what a link leads to only where its rule allows it.
TEST(WalkRoot, LinkRuleDecidesOnLinksOnly) {
    TempDir t, outside;
    writeFile(outside / "secret.md", "words outside\n");
    writeFile(outside / "dir/deep.md", "words outside\n");
    writeFile(t / "a.md", "words inside\n");
    ASSERT_EQ(::symlink((outside / "secret.md").c_str(), (t / "lnk.md").c_str()), 0);
    ASSERT_EQ(::symlink((t / "a.md").c_str(), (t / "alias.md").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "dir").c_str(), (t / "dir").c_str()), 0);
    std::vector<std::string> asked;
    FS::LinkRule insideOnly = [&](const std::string& path) {
        // Records the paths it is asked about, so the test can also see which ones never reach the
        // rule.
        asked.push_back(path);
        return path != t / "lnk.md" && path != t / "dir";
    };
    FS::Job job;
    EXPECT_EQ(groupNames(FS::search(t.path(), "words", false, false, false, job, insideOnly)),
              (std::vector<std::string>{"a.md", "alias.md"}));
    // a.md is no link, and the search does not enter linked folders anyway, so neither it nor
    // "dir" is asked about. This check has to come before the calls below, which add to the same
    // list.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              (std::set<std::string>{t / "lnk.md", t / "alias.md"}));
    EXPECT_FALSE(FS::textInFolder("words outside", t.path(), {}, insideOnly));
    EXPECT_TRUE(FS::textInFolder("words outside", t.path()));
    EXPECT_EQ(FS::findFile(t.path(), "secret.md", t.path(), insideOnly), std::nullopt);
    // The lookup does enter linked folders, so here the rule's refusal of "dir" is what keeps
    // deep.md out; without a rule the next call finds it.
    EXPECT_EQ(FS::findFile(t.path(), "deep.md", t.path(), insideOnly), std::nullopt);
    EXPECT_EQ(FS::findFile(t.path(), "deep.md", t.path()), t / "dir/deep.md");
}

}  // namespace
