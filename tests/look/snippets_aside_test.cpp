// A snippets file the user broke by hand is kept aside before the first save
// replaces it, so no snippet is lost without a copy.
#include "look/look_store.h"
#include "store/support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Lists the full paths of the copies set aside in dir, or nothing if the folder cannot be opened.
// The order is whatever readdir gives, so callers rely on counts and membership, not on position.
std::vector<std::string> asideCopies(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (name.rfind("snippets.json.bad-", 0) == 0)
                out.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    return out;
}

TEST(SnippetsFile, AnUnreadableFileIsKeptAsideOnceBeforeTheFirstSave) {
    const std::string dir = FS::supportDir();
    const std::string file = dir + "/snippets.json";
    // The comma before the closing bracket makes the whole text invalid JSON, though a person
    // could still recover the snippet from it.
    const std::string broken = "[{\"abbr\": \";sig\", \"text\": \"Yours\"},]";
    ASSERT_TRUE(testsupport::writeFile(file, broken));

    auto ud = platform::makeMemoryDefaults();
    LookStore store;
    store.load(*ud, false);
    EXPECT_TRUE(store.snippets().empty());
    std::string now;
    ASSERT_TRUE(testsupport::readFile(file, now));
    EXPECT_EQ(now, broken) << "loading must not touch the file";

    store.setSnippets({Snippet::make(";a", "alpha")});
    auto copies = asideCopies(dir);
    // An absolute count, so this test needs a support folder without earlier copies. The later
    // tests compare with what was there before instead.
    ASSERT_EQ(copies.size(), 1u);
    std::string kept;
    ASSERT_TRUE(testsupport::readFile(copies[0], kept));
    EXPECT_EQ(kept, broken);
    ASSERT_TRUE(testsupport::readFile(file, now));
    auto decoded = decodeSnippets(now);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].abbr, ";a");

    // By now the file is the one the store wrote itself, so a second save has nothing to set
    // aside.
    store.setSnippets({Snippet::make(";b", "beta")});
    EXPECT_EQ(asideCopies(dir).size(), 1u);
}

// Something at the file's place that cannot be read as a file is not the
// program's to destroy: it is moved aside whole before the first save.
// (Tests run as root, which reads any mode; what no one can read as a file
// stands in for an unreadable one.)
TEST(SnippetsFile, SomethingThatCannotBeReadIsKeptAsideBeforeTheFirstSave) {
    const std::string dir = FS::supportDir();
    const std::string file = dir + "/snippets.json";
    struct Case {
        const char* name;
        std::function<bool()> make;
        // The file type bits the copy must still have, showing that the thing itself was moved and
        // not rewritten as a plain file.
        mode_t kind;
    };
    // The folder comes into being by writing a file inside it.
    const Case cases[] = {
        {"a folder", [&] { return testsupport::writeFile(file + "/mine.txt", "keep me"); }, S_IFDIR},
        {"a pipe", [&] { return ::mkfifo(file.c_str(), 0000) == 0; }, S_IFIFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever happens, the next case (and test) finds the place free.
        struct Clear {
            const std::string& f;
            void operator()() const {
                // A folder can be removed only when empty, so its file has to go first. After a
                // save the place holds a plain file, which the second call removes just as well.
                std::remove((f + "/mine.txt").c_str());
                std::remove(f.c_str());
            }
            // Runs also when a failed ASSERT returns from the test early.
            ~Clear() { (*this)(); }
        } clear{file};
        // Needed before the first case too, because an earlier test may have left its file here.
        clear();
        // Copies from earlier cases stay in the folder, as Clear removes only the original place.
        // Only paths missing from this list belong to the current case.
        const auto before = asideCopies(dir);
        ASSERT_TRUE(c.make());

        auto ud = platform::makeMemoryDefaults();
        LookStore store;
        store.load(*ud, false);
        EXPECT_TRUE(store.snippets().empty());
        store.setSnippets({Snippet::make(";a", "alpha")});

        std::vector<std::string> copies;
        for (const auto& p : asideCopies(dir))
            if (std::find(before.begin(), before.end(), p) == before.end())
                copies.push_back(p);
        ASSERT_EQ(copies.size(), 1u);
        struct stat st {};
        // Examines the entry without opening it; opening a pipe to read could wait for a writer.
        ASSERT_EQ(::lstat(copies[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFDIR) {
            std::string kept;
            EXPECT_TRUE(testsupport::readFile(copies[0] + "/mine.txt", kept));
            EXPECT_EQ(kept, "keep me");
        }
        std::string now;
        ASSERT_TRUE(testsupport::readFile(file, now));
        auto decoded = decodeSnippets(now);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), 1u);
        EXPECT_EQ((*decoded)[0].abbr, ";a");
    }
}

TEST(SnippetsFile, AReadableFileIsReplacedWithoutACopy) {
    const std::string dir = FS::supportDir();
    ASSERT_TRUE(testsupport::writeFile(dir + "/snippets.json", R"([{"abbr": ";x", "text": "ex", "extra": 1}])"));
    // Copies may remain from other tests, so only the difference counts.
    const size_t before = asideCopies(dir).size();
    auto ud = platform::makeMemoryDefaults();
    LookStore store;
    store.load(*ud, false);
    ASSERT_EQ(store.snippets().size(), 1u);
    // Works on its own copy of the loaded list, so the save carries the old snippet along with the
    // new one.
    auto list = store.snippets();
    list.push_back(Snippet::make(";y", "why"));
    store.setSnippets(list);
    EXPECT_EQ(asideCopies(dir).size(), before);
    std::string now;
    ASSERT_TRUE(testsupport::readFile(dir + "/snippets.json", now));
    // Unknown members are dropped on saving, and even then no copy is kept, since the file could
    // be read.
    EXPECT_EQ(now.find("extra"), std::string::npos);
    EXPECT_EQ(now.find("\"id\""), std::string::npos);
}

}  // namespace
