/*
 * Points the store at a new folder before each test, then clears what earlier tests left; TearDown
 * sets the root again.
 */
#include "tests/support/writing_folder_test.h"

#include "store/local_index.h"
#include "store/root.h"
#include "store/support.h"

#include <filesystem>

namespace testsupport {

void WritingFolderTest::SetUp() {
    FS::setRoot(w.path());
    std::filesystem::remove_all(FS::supportDir());
    LocalIndex::resetForTesting();
}

void WritingFolderTest::TearDown() { FS::setRoot(""); }

}  // namespace testsupport
