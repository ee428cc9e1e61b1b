// Runs the tests of a fixture under a German locale, whose decimal mark is a
// comma, so any number written through the C library's formatting shows it.
// The locale before is back after each test.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace testsupport {

template <class Base = ::testing::Test>
class UnderGermanLocale : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        saved_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing: run scripts/setup";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        Base::TearDown();
    }

private:
    std::string saved_;
};

}  // namespace testsupport
