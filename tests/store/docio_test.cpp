/*
 * Exercises document files on a real file system: the JSON reply for opening a path, the stamp
 * that tells whether a file has changed, writing, the removal of partial files, rescue copies and
 * bookmarks. A write normally puts a new file in the place of the old one, but a file with a
 * second hard link is rewritten in place, so some tests compare inode numbers. The tests work in
 * temporary folders, except that rescue copies go to the program's data folder. Hooks for flags,
 * cloud and language are global, so a test that sets one takes it out again.
 */
#include "platform/cloud.h"
#include "platform/fileflags.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/support.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

using testsupport::TempDir;

namespace {

std::string slurp(const std::string& path) {
    std::string out;
    EXPECT_TRUE(testsupport::readFile(path, out)) << path;
    return out;
}

// Follows links, and gives 0 for a path that isn't there. The same number after a write means the
// file was rewritten in place; a new one means it was replaced.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Sets the language of the messages for one scope. The destructor unsets the variable and doesn't
// bring back an earlier value, so scopes must not be nested.
class LangScope {
public:
    explicit LangScope(const char* lang) { setenv("OQ_LANG", lang, 1); }
    ~LangScope() { unsetenv("OQ_LANG"); }
};

// ---- reading ----------------------------------------------------------------

TEST(ReadForPage, ReplyShapes) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "ok.md", "one\r\ntwo\r\n"));
    ASSERT_TRUE(testsupport::writeFile(t / "empty.md", ""));
    ASSERT_TRUE(testsupport::writeFile(t / "big5.md", std::string("\xAC\x4B\xA4\xD1\xA8\xD3\xA4\x46\xA1\x41\xA4\x73\xA4\x57\xAA\xBA\xAA\xE1\xB3\xA3\xB6\x7D\xA4\x46\xA1\x43\n")));
    ASSERT_EQ(symlink((t / "gone.md").c_str(), (t / "dangling.md").c_str()), 0);

    nlohmann::json ok = DocIO::readForPage(t / "ok.md");
    EXPECT_EQ(ok["text"], "one\ntwo\n");
    EXPECT_EQ(ok["eol"], "\r\n");
    EXPECT_EQ(ok["enc"], "UTF-8");
    EXPECT_EQ(ok["bom"], false);
    EXPECT_TRUE(ok["mtime"].is_number());
    // The stamp's s is the size on disk: 3 + 2 + 3 + 2 bytes with the CRLFs, while the text handed
    // to the page has 8.
    EXPECT_EQ(ok["stamp"]["s"], 10);
    EXPECT_FALSE(ok.contains("readonly"));

    nlohmann::json empty = DocIO::readForPage(t / "empty.md");
    EXPECT_EQ(empty["text"], "");
    EXPECT_EQ(empty["eol"], "\n");
    EXPECT_FALSE(empty.contains("readonly"));

    nlohmann::json big5 = DocIO::readForPage(t / "big5.md");
    EXPECT_EQ(big5["enc"], "Big5");
    EXPECT_EQ(big5["readonly"], "encoding");

    // A link whose target is gone counts as missing, just like a path that was never there. With
    // no file there is no stamp either.
    for (const std::string& missing : {t / "nothing.md", t / "dangling.md"}) {
        nlohmann::json r = DocIO::readForPage(missing);
        EXPECT_EQ(r["error"], "can't read this file");
        EXPECT_EQ(r["detail"], "it isn't there any more.");
        EXPECT_EQ(r["missing"], true);
        EXPECT_FALSE(r.contains("stamp"));
    }

    // A folder exists and is readable but gives no bytes.
    nlohmann::json folder = DocIO::readForPage(t.path());
    EXPECT_EQ(folder["detail"], "no permission to read it, or the disk didn't answer.");
    EXPECT_TRUE(folder["stamp"].is_object());
    EXPECT_FALSE(folder.contains("text"));
}

// A document over the size limit is refused from its size alone: a gigabyte
// of zeros (a sparse file, so the test costs no disk) answers at once with a
// notice naming the file and its size, and no text.
TEST(ReadForPage, TooLargeIsRefusedUnread) {
    TempDir t;
    const std::string big = t / "huge book.md";
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1024ll * 1024 * 1024), 0);
        ::close(fd);
    }
    nlohmann::json r = DocIO::readForPage(big);
    EXPECT_FALSE(r.contains("text"));
    EXPECT_EQ(r["tooLarge"], true);
    EXPECT_EQ(r["size"], 1024ll * 1024 * 1024);
    EXPECT_EQ(r["error"], "too large to open");
    const std::string detail = r["detail"];
    EXPECT_NE(detail.find("huge book.md"), std::string::npos) << detail;
    // 1024 * 1024 * 1024 is 1,073,741,824 bytes, 1.07 in decimal gigabytes and so 1.1 after
    // rounding; counted in powers of 1024 it would be 1.0.
    EXPECT_NE(detail.find("1.1"), std::string::npos) << detail;
    EXPECT_NE(detail.find("GB"), std::string::npos) << detail;
    EXPECT_NE(detail.find("not opened"), std::string::npos) << detail;
    EXPECT_TRUE(r["stamp"].is_object());

    // The reader itself stops at a limit: at the size the file is read,
    // one byte below it nothing is.
    ASSERT_TRUE(testsupport::writeFile(t / "small.md", "twelve bytes"));
    EXPECT_EQ(FS::readFile(t / "small.md", 12).value_or(""), "twelve bytes");
    EXPECT_FALSE(FS::readFile(t / "small.md", 11).has_value());
    EXPECT_FALSE(DocIO::readCoordinated(t / "small.md", 11).has_value());
}

TEST(ReadForPage, BinaryFileIsNotText) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "zeros.md", std::string(4096, '\0')));
    nlohmann::json r = DocIO::readForPage(t / "zeros.md");
    EXPECT_FALSE(r.contains("text"));
    EXPECT_EQ(r["detail"], "it isn't text noravi can read.");
}

TEST(ReadForPage, ChineseTexts) {
    LangScope zh("zh_CN");
    TempDir t;
    nlohmann::json r = DocIO::readForPage(t / "nothing.md");
    EXPECT_EQ(r["error"], "无法读取此文件");
    EXPECT_EQ(r["detail"], "文件已不存在。");
}

TEST(ReadForPage, LockedAndPermission) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "a.md", "x"));
    // The probe stands in for the immutable flag, which needs privileges to set for real. It has
    // to be cleared before the second half, or the file would still be reported as locked.
    platform::fileflags::setImmutableProbeForTesting([](const std::string&) { return std::optional<bool>(true); });
    EXPECT_EQ(DocIO::readForPage(t / "a.md")["readonly"], "locked");
    platform::fileflags::setImmutableProbeForTesting({});
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    ASSERT_EQ(chmod((t / "a.md").c_str(), 0444), 0);
    EXPECT_EQ(DocIO::readForPage(t / "a.md")["readonly"], "permission");
}

// A cloud in which every file is a placeholder until the first startDownload: that call raises the
// counter, and isNotDownloaded is true just while the counter is 0. The counter belongs to the
// test, since the provider itself is handed over and out of reach.
class FakeCloud final : public platform::cloud::Provider {
public:
    explicit FakeCloud(int* downloads) : downloads_(downloads) {}
    bool signedIn() const override { return true; }
    bool isUbiquitous(const std::string&) const override { return true; }
    bool isNotDownloaded(const std::string&) const override { return *downloads_ == 0; }
    void startDownload(const std::string&) override { ++*downloads_; }

private:
    int* downloads_;
};

TEST(ReadForPage, CloudPlaceholderStartsDownload) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "a.md", "x"));
    int downloads = 0;
    platform::cloud::setProviderForTesting(std::make_unique<FakeCloud>(&downloads));
    // The whole reply is compared: a placeholder gives no text and no stamp. The call also starts
    // the download, so the second read finds the file present.
    EXPECT_EQ(DocIO::readForPage(t / "a.md"), nlohmann::json({{"downloading", true}}));
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(DocIO::readForPage(t / "a.md")["text"], "x");
    // The provider holds a pointer to the local counter, so it must go before the test returns.
    platform::cloud::setProviderForTesting(nullptr);
}

// link.md was made just now and its target is set back to 1000 s, so the two times can't be mixed
// up: mtime is the link's own, the stamp's m the target's. A change of the text behind a link
// therefore shows in the stamp.
TEST(Stamp, DescribesLinkTargetWhileMTimeDescribesPath) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "real.md", "12345"));
    ASSERT_EQ(symlink((t / "real.md").c_str(), (t / "link.md").c_str()), 0);
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "real.md").c_str(), old, 0), 0);
    nlohmann::json r = DocIO::readForPage(t / "link.md");
    EXPECT_EQ(r["stamp"]["m"], 1000.0);
    EXPECT_EQ(r["stamp"]["s"], 5);
    EXPECT_NE(r["mtime"], 1000.0);
    EXPECT_EQ(DocIO::stampMTime(t / "link.md"), 1000.0);
    EXPECT_EQ(DocIO::stamp(t / "none.md"), std::nullopt);
    EXPECT_EQ(DocIO::stampValue(std::nullopt), nullptr);
}

TEST(Stamp, Equality) {
    using J = nlohmann::json;
    // Two absent stamps are equal, and null counts as absent. Otherwise the times must be less
    // than half a millisecond apart (0.0004 s is equal, 0.0005 s is not) and the sizes must be the
    // same whole number, so a stamp without s, or with s = 3.0, isn't even equal to itself. An m
    // that isn't a number counts like a missing one.
    struct Case {
        std::optional<J> a, b;
        bool equal;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, J(nullptr), true},
        {J{{"m", 1.0}, {"s", 3}}, std::nullopt, false},
        {std::nullopt, J{{"m", 1.0}, {"s", 3}}, false},
        {J{{"m", 100.0}, {"s", 3}}, J{{"m", 100.0004}, {"s", 3}}, true},
        {J{{"m", 100.0}, {"s", 3}}, J{{"m", 100.0005}, {"s", 3}}, false},
        {J{{"m", 100.0}, {"s", 3}}, J{{"m", 100.0}, {"s", 4}}, false},
        {J{{"m", 100.0}}, J{{"m", 100.0}}, false},
        {J{{"m", 100.0}, {"s", 3.0}}, J{{"m", 100.0}, {"s", 3.0}}, false},
        {J{{"m", "x"}, {"s", 3}}, J{{"s", 3}}, true},
        {J{{"m", 1.0}, {"s", 3}}, J("garbage"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocIO::stampsEqual(c.a, c.b), c.equal)
            << (c.a ? c.a->dump() : "absent") << " vs " << (c.b ? c.b->dump() : "absent");
}

// ---- writing ----------------------------------------------------------------

TEST(Write, AtomicKeepsPermissionsAndXattrs) {
    TempDir t;
    const std::string doc = t / "a.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "old"));
    ASSERT_EQ(chmod(doc.c_str(), 0640), 0);
    bool xattrs = setxattr(doc.c_str(), "user.noravi.test", "v1", 2, 0) == 0;
    const ino_t before = inodeOf(doc);
    EXPECT_EQ(DocIO::write("new", doc), std::nullopt);
    EXPECT_EQ(slurp(doc), "new");
    // A new inode shows that the document was replaced by a fresh file, which is why mode and
    // attributes have to be carried over to it.
    EXPECT_NE(inodeOf(doc), before);
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        EXPECT_EQ(DocIO::readXattrs(doc).at("user.noravi.test"), "v1");
    }
    // No temporary file is left next to it.
    EXPECT_EQ(std::system(("test $(ls -A '" + t.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(Write, ThroughLinksRewritesTheFinalFile) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "real.md", "old"));
    ASSERT_EQ(symlink((t / "real.md").c_str(), (t / "one.md").c_str()), 0);
    ASSERT_EQ(symlink((t / "one.md").c_str(), (t / "two.md").c_str()), 0);
    // Both links are followed to the file itself; replacing at two.md would turn the link into a
    // plain file and leave real.md with the old text.
    EXPECT_EQ(DocIO::writeTarget(t / "two.md"), t / "real.md");
    EXPECT_EQ(DocIO::write("new", t / "two.md"), std::nullopt);
    EXPECT_EQ(slurp(t / "real.md"), "new");
    struct stat st;
    ASSERT_EQ(lstat((t / "two.md").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A dangling link is written at its target's place.
    ASSERT_EQ(symlink((t / "later.md").c_str(), (t / "dangling.md").c_str()), 0);
    EXPECT_EQ(DocIO::writeTarget(t / "dangling.md"), t / "dangling.md");
}

TEST(Write, SaveThroughADanglingLinkGetsTheUsualMode) {
    TempDir t;
    ASSERT_EQ(symlink((t / "later.md").c_str(), (t / "dangling.md").c_str()), 0);
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The mask belongs to
    // the whole process, so it is put back before any check can end the test.
    const mode_t saved = umask(027);
    std::optional<DocIO::Error> result = DocIO::write("new", t / "dangling.md");
    umask(saved);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(slurp(t / "dangling.md"), "new");
    struct stat st;
    ASSERT_EQ(stat((t / "dangling.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << (st.st_mode & 07777);
}

// Replacing a.md would leave b.md on the old inode with the old text. So the inode must stay, and
// since the new text is shorter, the old tail has to be cut off.
TEST(Write, HardLinksAreWrittenInPlace) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "a.md", "old old old"));
    ASSERT_EQ(link((t / "a.md").c_str(), (t / "b.md").c_str()), 0);
    const ino_t before = inodeOf(t / "a.md");
    EXPECT_EQ(DocIO::write("new", t / "a.md"), std::nullopt);
    EXPECT_EQ(inodeOf(t / "a.md"), before);
    EXPECT_EQ(slurp(t / "b.md"), "new");
}

// A document with a second hard link is written in place. On a full disk
// the write fails, and both names still hold the whole old text with the
// old stamp: nothing was cut before the new text was known to fit.
TEST(Write, HardLinkedDocumentOnAFullDiskKeepsItsText) {
    TempDir t;
    const std::string disk = t / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    testsupport::ScratchMount mount(disk, "1m");
    if (!mount.ok())
        GTEST_SKIP() << mount.error();
    const std::string a = disk + "/a.md", b = disk + "/b.md";
    // 400 lines of 31 bytes make 12,400 bytes. The longer text adds 65,536 and so needs room that
    // the filler has taken.
    std::string old;
    for (int i = 0; i < 400; ++i)
        old += "An old line that must survive.\n";
    ASSERT_TRUE(testsupport::writeFile(a, old));
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ASSERT_TRUE(testsupport::fillUp(disk + "/filler"));
    const auto before = DocIO::stamp(a);

    const std::string longer = old + std::string(64 * 1024, 'n');
    std::optional<DocIO::Error> e = DocIO::write(longer, a);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(DocIO::writeErrorMessage(*e, a), "the disk is full.");
    EXPECT_FALSE(DocIO::isPermissionError(*e));
    // (Compared by size first: the texts are long.)
    EXPECT_EQ(slurp(a).size(), old.size());
    EXPECT_TRUE(slurp(a) == old);
    EXPECT_TRUE(slurp(b) == old);
    EXPECT_TRUE(DocIO::stampsEqual(DocIO::stamp(a), before)) << DocIO::stamp(a)->dump() << " " << before->dump();

    // A shorter text needs no new room; with space again a longer one fits.
    EXPECT_EQ(DocIO::write("short", a), std::nullopt);
    EXPECT_EQ(slurp(b), "short");
    ASSERT_EQ(::unlink((disk + "/filler").c_str()), 0);
    EXPECT_EQ(DocIO::write(longer, a), std::nullopt);
    EXPECT_TRUE(slurp(b) == longer);
}

TEST(Write, FolderGoneAndErrorTexts) {
    TempDir t;
    const std::string doc = t / "gone/a.md";
    std::optional<DocIO::Error> e = DocIO::write("x", doc);
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(DocIO::isPermissionError(*e));
    EXPECT_EQ(DocIO::writeErrorMessage(*e, doc), "its folder isn't there any more.");
    {
        // The same error gives another text as soon as the variable changes: the language is
        // looked up for each message and not kept in the error.
        LangScope zh("zh");
        EXPECT_EQ(DocIO::writeErrorMessage(*e, doc), "所在文件夹已不存在。");
    }
    const DocIO::Error full{DocIO::kCocoaErrorDomain, DocIO::kFileWriteOutOfSpaceError, ENOSPC, "No space"};
    EXPECT_EQ(DocIO::writeErrorMessage(full, t / "a.md"), "the disk is full.");
    const DocIO::Error other{DocIO::kCocoaErrorDomain, DocIO::kFileWriteUnknownError, EIO, "Input/output error"};
    EXPECT_EQ(DocIO::writeErrorMessage(other, t / "a.md"), "Input/output error");
    // doc lies in the missing folder, yet the answer is about permission: the code outweighs the
    // state of the folder.
    const DocIO::Error perm{DocIO::kCocoaErrorDomain, DocIO::kFileWriteNoPermissionError, std::nullopt, ""};
    EXPECT_EQ(DocIO::writeErrorMessage(perm, doc), "this file or its folder can't be written to.");
}

TEST(IsPermissionError, Table) {
    using E = DocIO::Error;
    const std::string cocoa = DocIO::kCocoaErrorDomain, posix = DocIO::kPOSIXErrorDomain;
    // In the Cocoa domain 513, 642 and 257 count by themselves; another code is judged by the
    // errno beneath it, so 512 with 13 (EACCES) or 30 (EROFS) is a permission error and 640 with
    // 28 (ENOSPC) is not. In the POSIX domain the code is the errno: 1 (EPERM) counts, 5 (EIO)
    // doesn't. In a domain it doesn't know, even 13 means nothing.
    struct Case {
        E e;
        bool permission;
    } cases[] = {
        {E{cocoa, 513, std::nullopt, ""}, true},  {E{cocoa, 642, std::nullopt, ""}, true},
        {E{cocoa, 257, std::nullopt, ""}, true},  {E{cocoa, 512, 13, ""}, true},
        {E{cocoa, 512, 30, ""}, true},            {E{cocoa, 640, 28, ""}, false},
        {E{posix, 1, std::nullopt, ""}, true},    {E{posix, 5, std::nullopt, ""}, false},
        {E{"Other", 13, std::nullopt, ""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocIO::isPermissionError(c.e), c.permission) << c.e.domain << " " << c.e.code;
}

TEST(Write, ReadOnlyHardLinkedFileFailsWith513) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any file for writing";
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "a.md", "old"));
    // The second name forces the in-place write, which has to open the file itself for writing;
    // mode 0444 refuses that even to the owner.
    ASSERT_EQ(link((t / "a.md").c_str(), (t / "b.md").c_str()), 0);
    ASSERT_EQ(chmod((t / "a.md").c_str(), 0444), 0);
    std::optional<DocIO::Error> e = DocIO::write("new", t / "a.md");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 513);
    EXPECT_TRUE(DocIO::isPermissionError(*e));
}

// Writes killed halfway leave their temporary files: in the folders of
// documents and side files, and in the history. Those no write has touched
// for a while are removed; a fresh one may belong to a write still running,
// and anything that only looks alike stays.
TEST(StaleWrites, TemporaryFilesOfKilledWritesAreRemoved) {
    TempDir t;
    const std::string doc = t / "w/a.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "x"));
    const std::string hist = FS::historyDir(doc);
    const double old = static_cast<double>(std::time(nullptr)) - 2 * FS::kStaleWriteAge;
    // A file goes only if both its name and its age fit. In a folder the name is .noravi-write.
    // plus six characters; in the history it is a dot, the snapshot's name, another dot and six
    // characters. toolong1 has eight, noravi-write.abcdef lacks the leading dot, and the fresh
    // ones have the right name but are too young.
    struct Case {
        std::string path;
        bool stale;
        bool removed;
    } cases[] = {
        {t / "w/.noravi-write.Ab12Cd", true, true},
        {t / "w/sub/deeper/.noravi-write.zzzzzz", true, true},
        {t / "w/.noravi/sub/.noravi-write.q1w2e3", true, true},
        {hist + "/.1700000000123.md.xY7kQz", true, true},
        {t / "w/.noravi-write.fresh1", false, false},
        {hist + "/.1700000000124.md.fresh2", false, false},
        {t / "w/.noravi-write.toolong1", true, false},
        {t / "w/noravi-write.abcdef", true, false},
        {t / "w/notes.md", true, false},
        {hist + "/1700000000125.md", true, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(c.path, "partial"));
        if (c.stale)
            testsupport::setMTime(c.path, old);
    }
    // A link is not followed out of the folder.
    TempDir outside;
    ASSERT_TRUE(testsupport::writeFile(outside / ".noravi-write.outsde", "theirs"));
    testsupport::setMTime(outside / ".noravi-write.outsde", old);
    ASSERT_EQ(::symlink(outside.path().c_str(), (t / "w/link").c_str()), 0);

    // Three in the folder: the one beside the document, the one two folders down and the one under
    // .noravi. The fourth lies in the history, which has its own call.
    EXPECT_EQ(FS::removeStaleWrites(t / "w"), 3);
    EXPECT_EQ(FS::removeStaleSnapshotWrites(), 1);
    for (const auto& c : cases)
        EXPECT_EQ(::access(c.path.c_str(), F_OK) != 0, c.removed) << c.path;
    EXPECT_EQ(slurp(outside / ".noravi-write.outsde"), "theirs");
}

TEST(SaveUnsavedCopy, NamesByStemAndKey) {
    const std::string support = FS::supportDir();
    // XDG_DATA_HOME has to be set for the test run: getenv's result goes straight into a
    // std::string, which can't be made from null.
    EXPECT_EQ(support, std::string(getenv("XDG_DATA_HOME")) + "/noravi");
    // Only the last extension goes, a leading dot doesn't start one, and a name that isn't valid
    // UTF-8 becomes Untitled.
    struct Case {
        const char* doc;
        const char* stem;
    } cases[] = {{"/A/plan.old.md", "plan.old"}, {"/B/README", "README"}, {"/C/.hidden", ".hidden"},
                 {"/D/bad\xff.md", "Untitled"}};
    for (const auto& c : cases) {
        std::optional<std::string> copy = DocIO::saveUnsavedCopy("rescued", c.doc);
        ASSERT_TRUE(copy.has_value()) << c.doc;
        // Eight characters of the document's key keep rescues of files with the same name in
        // different folders apart, and stay the same for each rescue of one document.
        const std::string key8 = FS::docKey(Paths::key(c.doc)).substr(0, 8);
        EXPECT_EQ(*copy, support + "/unsaved/" + c.stem + " " + key8 + ".md");
        EXPECT_EQ(slurp(*copy), "rescued");
    }
    // A later rescue of the same document replaces the copy.
    EXPECT_EQ(slurp(*DocIO::saveUnsavedCopy("again", "/A/plan.old.md")), "again");

    // A name at the limit: the stem is cut between two characters; the key
    // still names the document.
    std::string longStem;
    // Each character takes 3 bytes in UTF-8, so the stem has 252 and with .md exactly 255, the
    // longest name Linux file systems usually take. A space, eight key characters and .md add 12,
    // which would make 264, so the stem must give way.
    for (int i = 0; i < 84; ++i)
        longStem += "\u4e2d";
    const std::string longDoc = "/E/" + longStem + ".md";
    std::optional<std::string> copy = DocIO::saveUnsavedCopy("long", longDoc);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(slurp(*copy), "long");
    const std::string name = FS::lastComponent(*copy);
    EXPECT_LE(name.size(), FS::kNameMax);
    const std::string tail = " " + FS::docKey(Paths::key(longDoc)).substr(0, 8) + ".md";
    ASSERT_TRUE(name.ends_with(tail)) << name;
    const std::string kept = name.substr(0, name.size() - tail.size());
    EXPECT_TRUE(longStem.starts_with(kept));
    // A remainder would mean a character cut in the middle; the lower bound on the next line
    // catches a stem shortened far more than needed.
    EXPECT_EQ(kept.size() % 3, 0u);
    EXPECT_GT(kept.size(), 200u);
}

TEST(Coordination, ReadersNeverSeeHalfWrites) {
    TempDir t;
    const std::string doc = t / "a.md";
    // Each text is one letter repeated 65,536 times, so a mix of the two, or a short read, equals
    // neither.
    const std::string one(1 << 16, 'a'), two(1 << 16, 'b');
    ASSERT_EQ(DocIO::write(one, doc), std::nullopt);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            std::optional<std::string> got = DocIO::readCoordinated(doc);
            if (!got || (*got != one && *got != two))
                ++torn;
        }
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(DocIO::write(i % 2 ? one : two, doc), std::nullopt);
    // The reader uses this function's locals, so it has to be joined before they go; after that
    // torn has its final value.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

// ---- bookmarks ----------------------------------------------------------------

TEST(Bookmark, FollowsMovesNearby) {
    TempDir t;
    ASSERT_TRUE(testsupport::writeFile(t / "Notes/a.md", "x"));
    std::optional<std::string> folderMark = DocIO::bookmarkBase64(t / "Notes");
    std::optional<std::string> fileMark = DocIO::bookmarkBase64(t / "Notes/a.md");
    ASSERT_TRUE(folderMark && fileMark);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*fileMark), t / "Notes/a.md");

    // Only the folder is renamed; the file's own name and inode stay. Its mark still has to find
    // it, although the path it was made from no longer exists.
    ASSERT_EQ(rename((t / "Notes").c_str(), (t / "Writing").c_str()), 0);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*folderMark), t / "Writing");
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*fileMark), t / "Writing/a.md");

    // Another file now at the old place does not hide the moved one.
    ASSERT_TRUE(testsupport::writeFile(t / "Notes/a.md", "other"));
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*fileMark), t / "Writing/a.md");

    // Gone without trace: the old path when something is there, else nothing.
    ASSERT_EQ(unlink((t / "Writing/a.md").c_str()), 0);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*fileMark), t / "Notes/a.md");
    ASSERT_EQ(unlink((t / "Notes/a.md").c_str()), 0);
    EXPECT_EQ(DocIO::resolveBookmarkBase64(*fileMark), std::nullopt);
}

TEST(Bookmark, MalformedMarksGiveNothing) {
    // The marks fail at different depths: some are no base64 at all, others decode to JSON of the
    // wrong shape, such as a path that isn't a string. Each has to come back as no path.
    for (const char* mark : {"", "not base64!", "abc", "YWJj=", "e30=" /* {} */, "WzFd" /* [1] */,
                             "eyJwYXRoIjoxfQ==" /* {"path":1} */}) {
        EXPECT_EQ(DocIO::resolveBookmarkBase64(mark), std::nullopt) << mark;
    }
    EXPECT_EQ(DocIO::bookmarkBase64("/no/such/file"), std::nullopt);
    EXPECT_EQ(DocIO::bookmarkBase64("/tmp/\xff"), std::nullopt);
}

}  // namespace
