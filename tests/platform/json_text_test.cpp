/*
 * Checks how deep arrays and objects may nest before parseJSONText gives no value, and that broken
 * or empty text gives none either.
 */
#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// For depth 2 this builds {"k":{"k":1}}. The number inside is not counted as a level.
std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"k\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(JSONText, DepthLimit) {
    const int limit = platform::kJSONDepthLimit;
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {R"({"a":[1,{"b":null}],"c":"x"})", true},
        {nestedArrays(limit), true},
        {nestedObjects(limit), true},
        {nestedArrays(limit + 2), false},
        {nestedObjects(limit + 2), false},
        {"[" + nestedArrays(50000) + ",1]", false},
        {"{\"a\":" + nestedObjects(50000) + "}", false},
        {"{not json", false},
        {"", false},
    };
    // The deepest texts run to over 100,000 characters, so a failure prints the first 60.
    for (const Case& c : cases)
        EXPECT_EQ(platform::parseJSONText(c.text).has_value(), c.parses) << c.text.substr(0, 60);
    // Writing the value out again shows that no level was lost at the limit itself.
    EXPECT_EQ(platform::parseJSONText(nestedArrays(limit))->dump(), nestedArrays(limit));
}

}  // namespace
