// A store test over a fresh writing folder w (the root of the writing
// place), with nothing left in the support folder or the local index from an
// earlier test.
#pragma once

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace testsupport {

class WritingFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir w;
};

}  // namespace testsupport
