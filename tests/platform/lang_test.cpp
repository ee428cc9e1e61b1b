/*
 * Checks how the interface language, zh or en, is chosen from the environment. OQ_LANG is tried
 * first; when it names neither language, LANGUAGE and then the locale decide, with English as the
 * fallback. The tests change variables of the whole process and expect the next uiLanguage call to
 * follow, so an answer kept from an earlier call would fail them.
 */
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
        // The message swaps in a text for null, since a null char pointer must not be streamed.
        EXPECT_EQ(platform::uiLanguage(), c.expected) << (c.oqLang ? c.oqLang : "(unset)");
    }
    setenv("OQ_LANG", "zh", 1);
    EXPECT_EQ(platform::tr("Save", "保存"), "保存");
    setenv("OQ_LANG", "en", 1);
    EXPECT_EQ(platform::tr("Save", "保存"), "Save");
    unsetenv("OQ_LANG");
}

}  // namespace

namespace {

// lcAll goes to setenv unchecked, so unlike the two fields above it, it must not be null.
struct SystemCase {
    const char* oqLang;    // nullptr: unset
    const char* language;  // LANGUAGE; nullptr: unset
    const char* lcAll;
    const char* expected;
};

// The first entry of LANGUAGE wins: en_GB:zh_CN gives en although Chinese follows. An OQ_LANG of
// fr is passed over, so zh-Hans-CN then gives zh.
TEST(UiLanguage, OtherwiseTheFirstPreferredSystemLanguageDecides) {
    const SystemCase cases[] = {
        {nullptr, "zh_CN:en", "C.UTF-8", "zh"},
        {nullptr, "en_GB:zh_CN", "C.UTF-8", "en"},
        {"fr", "zh-Hans-CN", "C.UTF-8", "zh"},
        {"en", "zh_CN", "C.UTF-8", "en"},
        {nullptr, nullptr, "zh_TW.UTF-8", "zh"},
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "de_DE.UTF-8", "en"},
    };
    for (const auto& c : cases) {
        if (c.oqLang)
            setenv("OQ_LANG", c.oqLang, 1);
        else
            unsetenv("OQ_LANG");
        if (c.language)
            setenv("LANGUAGE", c.language, 1);
        else
            unsetenv("LANGUAGE");
        setenv("LC_ALL", c.lcAll, 1);
        EXPECT_EQ(platform::uiLanguage(), c.expected)
            << (c.language ? c.language : "(no LANGUAGE)") << " / " << c.lcAll;
    }
    unsetenv("OQ_LANG");
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "C.UTF-8", 1);
}

}  // namespace
