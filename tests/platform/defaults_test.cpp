/*
 * Checks that settings keep their values and types, survive concurrent changes, and never destroy
 * a file that could not be understood. Tests common to both stores run once on a file and once in
 * memory, and only the file store is closed and reopened to see what reached the disk. The file
 * tests put damaged text, a folder or a pipe where the settings belong, then open, change and
 * flush, and look at what the folder holds. The last tests cover the store shared by the whole
 * process, which one of them replaces, and suites that are read but not written.
 */
#include "platform/defaults.h"

#include "platform/dirs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::Value;

namespace {

// Sorted because directory iteration has no fixed order. "defaults.json" is a prefix of the names
// set aside, so it sorts before them, and tests rely on that when they index the result.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The same behaviour is asked of the file store and of the memory double.
struct FileStore {
    // Lives as long as the backend, so a second open() in the same test finds the file the first
    // one wrote.
    testsupport::TempDir dir;
    std::unique_ptr<platform::Defaults> open() { return platform::openFileDefaults(dir / "cfg/defaults.json"); }
    // Tells the tests whether reopening makes sense. The memory store's open() starts empty each
    // time, so nothing could be found again there.
    static constexpr bool persists = true;
};
struct MemoryStore {
    std::unique_ptr<platform::Defaults> open() { return platform::makeMemoryDefaults(); }
    static constexpr bool persists = false;
};

template <typename T>
class DefaultsStore : public testing::Test {
protected:
    T backend;
};
using Backends = testing::Types<FileStore, MemoryStore>;
TYPED_TEST_SUITE(DefaultsStore, Backends);

TYPED_TEST(DefaultsStore, KeepsEveryTypeApartAndRegisteredValuesAnswerOnly) {
    struct Case {
        const char* key;
        Value value;
        // The kind the value must still have after going through the store.
        Value::value_t type;
    };
    // The JSON library parses non-negative integers as unsigned, so 5 has to come back from the
    // file as a signed integer. The "big" value is the largest 64-bit unsigned number, does not
    // fit a signed one, and must stay unsigned.
    const std::vector<Case> cases = {
        {"int", 5, Value::value_t::number_integer},
        {"negative", -12, Value::value_t::number_integer},
        {"float", 5.0, Value::value_t::number_float},
        {"fraction", 0.1, Value::value_t::number_float},
        {"big", std::uint64_t(18446744073709551615ull), Value::value_t::number_unsigned},
        {"bool", false, Value::value_t::boolean},
        {"string", "Entwurf – 草稿", Value::value_t::string},
        {"numericString", "5", Value::value_t::string},
        {"array", Value::array({1, 2.5, "x", true}), Value::value_t::array},
        {"dict", Value{{"theme", "dark"}, {"size", 17}, {"nested", {{"w", 1.0}}}}, Value::value_t::object},
        {"date", platform::dateValue(1700000000.25), Value::value_t::object},
    };

    auto store = this->backend.open();
    // Registered before anything is set: get falls back to 99, while has reports only stored
    // values.
    store->registerDefaults({{"int", 99}, {"WebAutomaticQuoteSubstitutionEnabled", false}});
    EXPECT_EQ(store->get("int"), Value(99));
    EXPECT_FALSE(store->has("int"));
    for (const auto& c : cases)
        store->set(c.key, c.value);
    store->flush();

    // Used on the live store and again on the reopened one, so both must meet the same
    // expectations.
    auto check = [&](platform::Defaults& s) {
        for (const auto& c : cases) {
            auto v = s.get(c.key);
            ASSERT_TRUE(v) << c.key;
            // Equality alone would not do, because the library treats 5 and 5.0 as equal. The type
            // and the dumped text tell them apart.
            EXPECT_EQ(v->type(), c.type) << c.key;
            EXPECT_EQ(v->dump(), c.value.dump()) << c.key;
            EXPECT_TRUE(s.has(c.key)) << c.key;
        }
        // Types inside containers stay apart as well.
        EXPECT_TRUE(s.get("array")->at(0).is_number_integer());
        EXPECT_TRUE(s.get("dict")->at("nested").at("w").is_number_float());
        // A date is stored as an object, so asDate must recognise its own form and refuse an
        // ordinary dictionary. The quarter second is exact in binary, which allows an exact
        // comparison.
        EXPECT_EQ(platform::asDate(*s.get("date")), 1700000000.25);
        EXPECT_EQ(platform::asDate(*s.get("dict")), std::nullopt);
    };
    check(*store);
    EXPECT_EQ(store->get("WebAutomaticQuoteSubstitutionEnabled"), Value(false));
    EXPECT_EQ(store->get("missing"), std::nullopt);

    // Removing a stored value brings the registered one back; null removes.
    store->remove("int");
    EXPECT_EQ(store->get("int"), Value(99));
    // "int" and "bool" get their values back here and below because the reopened store goes
    // through the full check again.
    store->set("int", 5);
    store->set("bool", nullptr);
    EXPECT_FALSE(store->has("bool"));
    store->set("bool", false);

    if constexpr (TypeParam::persists) {
        store.reset();  // going away flushes
        auto reopened = this->backend.open();
        check(*reopened);
        // Registered defaults are never written.
        EXPECT_FALSE(reopened->has("WebAutomaticQuoteSubstitutionEnabled"));
        // The new store has had nothing registered, so any answer here would have to come from the
        // file.
        EXPECT_EQ(reopened->get("WebAutomaticQuoteSubstitutionEnabled"), std::nullopt);
    }
}

// Gives each thread a key of its own, such as "k3" for 3.
std::string keyOf(int t) {
    std::string key = std::to_string(t);
    key.insert(0, 1, 'k');
    return key;
}

// No two threads share a key, so each key must end at 199 however the threads interleave. A
// missing or older value would mean that one thread's change overwrote another's.
TYPED_TEST(DefaultsStore, ManyThreadsChangingAtOnceLoseNothing) {
    auto store = this->backend.open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                store->set(keyOf(t), i);
                // Flushes at 0, 50, 100 and 150, so files are written while other threads are
                // still setting values.
                if (i % 50 == 0)
                    store->flush();
            }
        });
    for (auto& t : threads)
        t.join();
    if constexpr (TypeParam::persists) {
        // The old store must be gone, and so flushed, before the file is opened again. A direct
        // assignment would call open() first and could read an older state.
        store.reset();
        store = this->backend.open();
    }
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(store->get(keyOf(t)), Value(199));
}

TEST(FileDefaults, WritesAtomicallyAndLeavesNoTemporaryFiles) {
    testsupport::TempDir dir;
    // Neither folder exists yet, so the store has to create them when it writes.
    const std::string path = dir / "a/b/defaults.json";
    auto store = platform::openFileDefaults(path);
    store->flush();
    EXPECT_FALSE(fs::exists(path));  // nothing changed, nothing written
    store->set("look", Value{{"theme", "light"}});
    store->flush();
    std::string text;
    ASSERT_TRUE(testsupport::readFile(path, text));
    // The last argument turns exceptions off; bad text yields a discarded value, which the next
    // line tests.
    auto parsed = Value::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // The extra parentheses keep the macro from splitting its arguments at commas inside the
    // braces.
    EXPECT_EQ(parsed, (Value{{"look", {{"theme", "light"}}}}));
    EXPECT_EQ(namesIn(dir / "a/b"), std::vector<std::string>{"defaults.json"});
}

TEST(FileDefaults, MalformedFileIsKeptAsideAndTheStoreStartsEmpty) {
    // Nested far too deeply to be walked safely: malformed like the rest.
    const std::string deep = "{\"folder\": \"/home/u/Notes\", \"x\": " + std::string(50000, '[') +
                             std::string(50000, ']') + "}";
    // Truncated text, valid JSON that is not an object, an empty file, and nesting 50000 levels
    // deep all count as malformed.
    for (const std::string& bad :
         std::vector<std::string>{"{\"folder\": \"/home/u/Notes\",", "[1, 2]", "", "\"text\"", deep}) {
        testsupport::TempDir dir;
        const std::string path = dir / "defaults.json";
        ASSERT_TRUE(testsupport::writeFile(path, bad));

        auto store = platform::openFileDefaults(path);
        // The message is cut to 40 characters so that the deep case does not print 100000
        // brackets.
        EXPECT_FALSE(store->has("folder")) << bad.substr(0, 40);
        EXPECT_FALSE(fs::exists(path)) << bad.substr(0, 40);
        auto names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 1u) << bad.substr(0, 40);
        EXPECT_TRUE(names[0].starts_with("defaults.json.bad-")) << names[0];
        std::string kept;
        ASSERT_TRUE(testsupport::readFile(dir / names[0], kept));
        EXPECT_EQ(kept, bad);

        // New settings go to a new file; the bad one stays.
        store->set("folder", "/tmp/x");
        store->flush();
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"defaults.json", names[0]}));
    }
}

TEST(FileDefaults, SecondMalformedFileDoesNotReplaceTheFirstOneKeptAside) {
    testsupport::TempDir dir;
    const std::string path = dir / "defaults.json";
    ASSERT_TRUE(testsupport::writeFile(path, "first{"));
    // The returned store is dropped at once, since opening alone sets the bad file aside.
    platform::openFileDefaults(path);
    ASSERT_TRUE(testsupport::writeFile(path, "second{"));
    platform::openFileDefaults(path);
    auto names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    std::string a, b;
    testsupport::readFile(dir / names[0], a);
    testsupport::readFile(dir / names[1], b);
    // Which copy sorts first does not matter; differing contents show that both survived.
    EXPECT_NE(a, b);
}

TEST(FileDefaults, FileThatCannotBeReadIsNeverReplaced) {
    // Root reads any file, so a folder in its place stands for an unreadable one.
    testsupport::TempDir dir;
    const std::string path = dir / "defaults.json";
    fs::create_directories(path);
    ASSERT_TRUE(testsupport::writeFile(path + "/inside", "keep"));
    {
        auto store = platform::openFileDefaults(path);
        store->set("look", 1);
        EXPECT_EQ(store->get("look"), Value(1));  // still works for this run
        // The flush has nowhere to write, and must neither replace the folder nor leave a
        // temporary file beside it.
        store->flush();
    }
    EXPECT_TRUE(fs::is_directory(path));
    // A folder stays where it is, unlike the malformed files above and the pipe below, which are
    // renamed.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"defaults.json"});
}

TEST(FileDefaults, PipeInPlaceOfTheFileIsKeptAsideWithoutWaitingForAWriter) {
    testsupport::TempDir dir;
    const std::string path = dir / "defaults.json";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading can block until a writer appears, so it happens on another thread
    // where the test can give up on it.
    auto opening = std::async(std::launch::async, [&] { return platform::openFileDefaults(path); });
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Let the blocked reader go before failing: a writer that comes and
        // goes ends its wait.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once if no reader has the pipe open, so there may be
        // nothing to close.
        if (fd >= 0)
            ::close(fd);
        // The future's destructor would wait for the thread anyway, so the reader must be released
        // before the test can return.
        opening.wait();
        FAIL() << "opening the settings waited for someone to write into the pipe";
    }
    auto store = opening.get();
    store->set("look", 1);
    store->flush();
    // The pipe is kept under another name; the settings are a file again.
    auto names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "defaults.json");
    EXPECT_TRUE(names[1].starts_with("defaults.json.bad-")) << names[1];
    EXPECT_TRUE(fs::is_fifo(dir / names[1]));
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(ProcessDefaults, FileStoreAtTheUsualPlaceUnlessAnotherIsInstalled) {
    const std::string expected = platform::dirs::configHome() + "/noravi/defaults.json";
    EXPECT_EQ(platform::defaultsPath(), expected);
    platform::Defaults& real = platform::defaults();
    // Repeated calls must give the same object, or changes made through one reference would be
    // missed by another.
    EXPECT_EQ(&real, &platform::defaults());
    real.set("session", Value::array());
    real.flush();
    EXPECT_TRUE(fs::exists(expected));

    // Replaces the store for the whole process, and nothing here puts the file store back.
    platform::setDefaults(platform::makeMemoryDefaults());
    platform::defaults().set("only", "memory");
    // "session" was set in the file store, so its absence shows that calls now reach the new one.
    EXPECT_FALSE(platform::defaults().has("session"));
    // A reference taken earlier stays usable.
    EXPECT_TRUE(real.has("session"));
}

TEST(DefaultsSuite, OlderDomainIsReadButNeverChanged) {
    EXPECT_EQ(platform::openDefaultsSuite("app.noravi"), nullptr);
    // None of these is a single plain folder name, so each is refused with null.
    for (const char* bad : {"", ".", "..", "../noravi", "a/b"})
        EXPECT_EQ(platform::openDefaultsSuite(bad), nullptr) << bad;

    const std::string dir = platform::dirs::configHome() + "/local.orvanquiller";
    const std::string body = "{\"folder\": \"/home/u/Notes\", \"look\": {\"theme\": \"dark\"}}";
    ASSERT_TRUE(testsupport::writeFile(dir + "/defaults.json", body));
    {
        auto suite = platform::openDefaultsSuite("local.orvanquiller");
        ASSERT_NE(suite, nullptr);
        EXPECT_EQ(suite->get("folder"), Value("/home/u/Notes"));
        // The change is accepted without an error but must not reach the disk, even after a flush.
        suite->set("folder", "/elsewhere");
        suite->flush();
    }
    std::string after;
    ASSERT_TRUE(testsupport::readFile(dir + "/defaults.json", after));
    EXPECT_EQ(after, body);

    // A malformed older domain is not moved aside either.
    ASSERT_TRUE(testsupport::writeFile(dir + "/defaults.json", "{oops"));
    auto broken = platform::openDefaultsSuite("local.orvanquiller");
    // Malformed contents still give a usable, empty store; null is not the answer for them.
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->has("folder"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"defaults.json"});
}

}  // namespace
