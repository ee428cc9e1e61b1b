// Where an export may write, as free functions over paths: a file that
// cannot be written comes back with the system's reason, and the alert says
// it in the writer's words.
#include "export/destination.h"
#include "export/exporter.h"
#include "store/fileio.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

using namespace testsupport;

namespace {

TEST(Destination, AFileThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    setenv("OQ_LANG", "en", 1);
    TempDir tmp;
    const std::string full = tmp / "full", locked = tmp / "read-only";
    ASSERT_TRUE(FS::makeDirs(full) && FS::makeDirs(locked));
    ScratchMount fullDisk(full, "1m"), lockedDisk(locked, "1m");
    if (!fullDisk.ok() || !lockedDisk.ok())
        GTEST_SKIP() << "no scratch file system: " << fullDisk.error() << lockedDisk.error();
    ASSERT_TRUE(writeFile(locked + "/Book.html", "earlier"));
    ASSERT_TRUE(lockedDisk.makeReadOnly());
    ASSERT_TRUE(writeFile(full + "/Book.html", "earlier"));
    ASSERT_TRUE(fillUp(full + "/filler"));
    struct Case {
        std::string dest;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {full + "/Book.html", ENOSPC,
         "Couldn't export the HTML: “Book.html” could not be written. The disk is full. Free some space and try again."},
        {locked + "/Book.html", EROFS,
         "Couldn't export the HTML: “Book.html” could not be written. The disk is read-only. Choose another folder."},
        {tmp / "gone/Book.html", ENOENT,
         "Couldn't export the HTML: “Book.html” could not be written. Its folder no longer exists."},
    };
    const std::string bytes(64 * 1024, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        const ExportEnd end = Destination::replace(c.dest, bytes);
        EXPECT_EQ(end, ExportEnd(ExportEnd::NotWritten, c.error));
        EXPECT_EQ(Exporter::failureText("html", end, "Book.html"), c.text);
    }
    // What was there is untouched.
    EXPECT_EQ(FS::readFile(full + "/Book.html"), "earlier");
    EXPECT_EQ(FS::readFile(locked + "/Book.html"), "earlier");
    // A reason the program has no words of its own for is the system's.
    EXPECT_EQ(Exporter::failureText("docx", {ExportEnd::NotWritten, EIO}, "Book.docx"),
              std::string("Couldn't export the Word document: “Book.docx” could not be written. The system says: ") +
                  g_strerror(EIO) + ".");
}

}  // namespace
