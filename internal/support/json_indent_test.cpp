/*
 * Compares indentJson with whole expected layouts, from empty containers and bare scalars to
 * nested ones and strings that hold structural characters.
 */
#include "internal/support/json_indent.hpp"

#include <gtest/gtest.h>

namespace orvane::support {
namespace {

TEST(JsonIndent, LayoutOfEachKindOfValue) {
    struct Case {
        std::string compact, want;
    } cases[] = {
        {"[]", "[]"},
        {"{}", "{}"},
        {"7", "7"},
        {R"({"a":1})", "{\n  \"a\": 1\n}"},
        {R"([{"k":{"o":"x","n":[]}},{"e":{}}])",
         "[\n  {\n    \"k\": {\n      \"o\": \"x\",\n      \"n\": []\n    }\n  },\n  {\n    \"e\": {}\n  }\n]"},
        // Structure inside strings is text: quotes, escaped quotes and backslashes.
        {R"({"s":"a,b:{c}[d]","t":"q\"{,","u":"\\","v":null})",
         "{\n  \"s\": \"a,b:{c}[d]\",\n  \"t\": \"q\\\"{,\",\n  \"u\": \"\\\\\",\n  \"v\": null\n}"},
        {R"([true,false,-1.5e+06])", "[\n  true,\n  false,\n  -1.5e+06\n]"},
    };
    // The wanted texts stop at the last bracket or value, so a trailing line feed would fail every
    // case.
    for (const auto& c : cases) EXPECT_EQ(indentJson(c.compact), c.want) << c.compact;
}

}  // namespace
}  // namespace orvane::support
