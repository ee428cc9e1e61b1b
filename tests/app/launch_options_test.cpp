// Command-line options and the one-time copy of older settings.
#include "app/launch_defaults.h"
#include "app/opts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Args = std::vector<std::string>;

// The first word of the arguments is the program's name and is never read as a flag: in
// {"--folder", "/first"} "--folder" stands in that place, so no folder results. A flag takes the
// next word as its value whatever it looks like, and a repeated flag replaces its earlier value. A
// flag in last place even clears it: "--folder /w --folder" ends with no folder.
TEST(Opts, ParseTable) {
    struct Case {
        Args args;
        std::optional<std::string> folder, open;
    };
    const std::vector<Case> cases = {
        {{"noravi"}, std::nullopt, std::nullopt},
        {{"noravi", "--open", "a.md", "--open", "b.md"}, std::nullopt, "b.md"},
        {{"noravi", "--folder", "/w", "--folder"}, std::nullopt, std::nullopt},
        {{"noravi", "--folder", "--open"}, "--open", std::nullopt},
        {{"noravi", "--open", "x.md", "--folder"}, std::nullopt, "x.md"},
        {{"--folder", "/first"}, std::nullopt, std::nullopt},
        {{"noravi", "--folder", "/w", "stray", "--open", "n/x.md"}, "/w", "n/x.md"},
        {{"noravi", "--open"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Opts o = Opts::parse(c.args);
        // The last word labels a failure. Rows can share it, so compare the values too when
        // looking for the failing row.
        EXPECT_EQ(o.folder, c.folder) << c.args.back();
        EXPECT_EQ(o.open, c.open) << c.args.back();
    }
}

TEST(Opts, SplitKeepsFilesAndMakesFolderAbsolute) {
    auto s = Opts::split({"noravi", "a.md", "--folder", "notes", "/abs/b.md", "--open", "c.md"});
    // Words that are neither flags nor flag values become files in their given order, and relative
    // ones stay relative. "notes" is missing here because "--folder" took it.
    EXPECT_EQ(s.files, (Args{"a.md", "/abs/b.md"}));
    s.opts.makeFolderAbsolute("/home/u");
    EXPECT_EQ(s.opts.folder, "/home/u/notes");
    // "--open" stays relative: it is taken against the writing folder later.
    EXPECT_EQ(s.opts.open, "c.md");

    // A folder that is absolute already ignores the base, so "/w" does not become "/elsewhere/w".
    Opts abs = Opts::parse({"noravi", "--folder", "/w"});
    abs.makeFolderAbsolute("/elsewhere");
    EXPECT_EQ(abs.folder, "/w");
}

// Help and mistyped options are told apart from files; "--" ends the
// options, so a file may begin with "-".
TEST(Opts, SplitTellsOptionsFromFiles) {
    struct Case {
        Args args;
        Args files;
        bool help;
        // Holds just the first unrecognised option: "--bogus a.md -x" reports "--bogus", while
        // "a.md" is still collected.
        std::optional<std::string> unknown;
    };
    const std::vector<Case> cases = {
        {{"noravi", "--help"}, {}, true, std::nullopt},
        {{"noravi", "a.md", "--help", "b.md"}, {"a.md", "b.md"}, true, std::nullopt},
        {{"noravi", "--bogus", "a.md", "-x"}, {"a.md"}, false, "--bogus"},
        {{"noravi", "-h"}, {}, false, "-h"},
        {{"noravi", "--folder=/w"}, {}, false, "--folder=/w"},
        {{"noravi", "-", "a.md"}, {"-", "a.md"}, false, std::nullopt},
        {{"noravi", "--", "--help", "-x.md", "--open"}, {"--help", "-x.md", "--open"}, false, std::nullopt},
        // A flag's value is never an option of its own.
        {{"noravi", "--open", "--help"}, {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const Opts::Split s = Opts::split(c.args);
        // The word after the program's name labels the row, so a new row needs at least two words.
        EXPECT_EQ(s.files, c.files) << c.args[1];
        EXPECT_EQ(s.help, c.help) << c.args[1];
        EXPECT_EQ(s.unknown, c.unknown) << c.args[1];
    }
    // After "--" even a known flag is a plain file name, so "--open" sets nothing.
    EXPECT_EQ(Opts::split({"noravi", "--", "--open", "x.md"}).opts.open, std::nullopt);
}

// A flag left without its value is a mistake to report, not an option to
// drop quietly.
TEST(Opts, SplitNamesAFlagLeftWithoutItsValue) {
    // The flag in last place is the one reported. In "--folder --open" nothing is missing, since
    // "--open" is the value of "--folder", and after "--" the word "--open" is a file.
    const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
        {{"noravi", "--folder"}, "--folder"},
        {{"noravi", "--folder", "/w", "--open"}, "--open"},
        {{"noravi", "--open", "a.md", "--folder"}, "--folder"},
        {{"noravi", "--folder", "/w", "--open", "a.md"}, std::nullopt},
        {{"noravi", "--folder", "--open"}, std::nullopt},
        {{"noravi", "--", "--open"}, std::nullopt},
    };
    for (const auto& [args, missing] : cases)
        EXPECT_EQ(Opts::split(args).missingValue, missing) << args.back();
}

// Builds a new in-memory store from the given pairs; the caller owns it.
std::unique_ptr<platform::Defaults> suiteWith(const std::map<std::string, platform::Value>& values) {
    auto d = platform::makeMemoryDefaults();
    for (const auto& [k, v] : values)
        d->set(k, v);
    return d;
}

// Stands in for the older settings stores and records which ones are asked for. The opener keeps a
// pointer to this object, so the object must outlive it.
struct Suites {
    std::map<std::string, std::map<std::string, platform::Value>> byName;
    std::vector<std::string> opened;
    SuiteOpener opener() {
        return [this](std::string_view name) -> std::unique_ptr<platform::Defaults> {
            // Recorded before the lookup, so that names without a suite show up in the list as
            // well.
            opened.emplace_back(name);
            auto it = byName.find(std::string(name));
            if (it == byName.end())
                return nullptr;
            return suiteWith(it->second);
        };
    }
};

TEST(MigratedDefaults, CopiesOnceFromTheFirstSuiteHoldingSettings) {
    Suites suites;
    suites.byName["app.noravi"] = {{"look", {{"theme", "dark"}}}, {"recentFiles", {"/a.md"}}, {"other", 1}};
    suites.byName["local.orvanquiller"] = {{"session", nlohmann::json::array()}};
    // A store with nothing but "recentFiles" does not count as settled: the copy still runs and
    // replaces "/old.md" with "/a.md".
    auto standard = suiteWith({{"recentFiles", {"/old.md"}}});
    migratedDefaults(*standard, suites.opener());
    EXPECT_EQ(standard->get("look"), (platform::Value{{"theme", "dark"}}));
    EXPECT_EQ(standard->get("recentFiles"), platform::Value({"/a.md"}));
    // "other" is not among the copied keys. "session" exists only in the second suite, which adds
    // nothing once the first has supplied settings.
    EXPECT_FALSE(standard->has("other"));
    EXPECT_FALSE(standard->has("session"));
}

TEST(MigratedDefaults, SkipsSuitesWithoutSettingsAndLeavesSettledStoresAlone) {
    Suites suites;
    // Recent files alone do not make a suite a source of settings. It is passed over whole, so its
    // "/r.md" is not mixed with the values of the next suite.
    suites.byName["app.noravi"] = {{"recentFiles", {"/r.md"}}};
    suites.byName["local.orvanquiller"] = {{"look", {{"theme", "light"}}}, {"folderMark", "bm"}};
    auto standard = platform::makeMemoryDefaults();
    migratedDefaults(*standard, suites.opener());
    EXPECT_EQ(standard->get("folderMark"), platform::Value("bm"));
    EXPECT_FALSE(standard->has("recentFiles"));

    // "folder" alone already counts as settings: nothing is copied, and the
    // run is still a first run.
    Suites again;
    again.byName["app.noravi"] = {{"look", {{"theme", "dark"}}}};
    auto settled = suiteWith({{"folder", "/w"}});
    migratedDefaults(*settled, again.opener());
    // An empty list shows that the target store is examined before any suite is opened.
    EXPECT_TRUE(again.opened.empty());
    EXPECT_FALSE(settled->has("look"));
}

TEST(MigratedDefaults, MissingSuitesChangeNothing) {
    Suites none;
    auto standard = platform::makeMemoryDefaults();
    migratedDefaults(*standard, none.opener());
    // Both names are tried, in this order, which decides the suite that wins when both hold
    // settings.
    EXPECT_EQ(none.opened, (std::vector<std::string>{"app.noravi", "local.orvanquiller"}));
    EXPECT_FALSE(standard->has("look"));
}

}  // namespace
