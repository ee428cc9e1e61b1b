#include "platform/lang.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct LangCase {
    const char* oqLang;  // nullptr: unset
    const char* expected;
};

TEST(UiLanguage, EnvironmentDecidesWhenItNamesALanguage) {
    // The runner starts tests with LANG=C, so the system preference is English.
    const LangCase cases[] = {
        {nullptr, "en"}, {"zh", "zh"}, {"ZH_tw", "zh"}, {"en-GB", "en"},
        {"EN", "en"},    {"fr", "en"}, {"", "en"},      {" zh", "en"},
    };
    for (const auto& c : cases) {
        if (c.oqLang)
            setenv("OQ_LANG", c.oqLang, 1);
        else
            unsetenv("OQ_LANG");
        EXPECT_EQ(platform::uiLanguage(), c.expected) << (c.oqLang ? c.oqLang : "(unset)");
    }
    setenv("OQ_LANG", "zh", 1);
    EXPECT_EQ(platform::tr("Save", "保存"), "保存");
    setenv("OQ_LANG", "en", 1);
    EXPECT_EQ(platform::tr("Save", "保存"), "Save");
    unsetenv("OQ_LANG");
}

}  // namespace
