#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::http {
namespace {

struct Collected {
    std::vector<std::string> values;
    std::optional<std::string> error;
};

Collected collect(const std::string& body) {
    Collected c;
    auto st = ParseJSONLines(body, [&](std::string_view raw) -> Status {
        c.values.emplace_back(raw);
        return {};
    });
    if (!st) c.error = st.error().text();
    return c;
}

// A string with no spare capacity past its end and one with room must read the same: the
// scanner may not look past the end.
std::vector<std::string> layouts(const std::string& text) {
    std::string tight(text);
    tight.shrink_to_fit();
    std::string roomy;
    roomy.reserve(text.size() + 256);
    roomy = text;
    return {tight, roomy};
}

TEST(ParseJSONLines, SplitsStreamsIntoValues) {
    struct Case {
        std::string name, body;
        std::vector<std::string> want;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"only white space", " \n\r\n\t ", {}},
        {"lines", "{\"a\":1}\n{\"b\":2}\n", {"{\"a\":1}", "{\"b\":2}"}},
        {"blank lines and crlf", "\r\n\r\n{\"a\":1}\r\n\r\n\r\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"back to back", "{}{}[]{\"x\":[1,{}]}", {"{}", "{}", "[]", "{\"x\":[1,{}]}"}},
        {"value over several lines", "{\n  \"a\": [\n 1,\n 2\n ]\n}\n", {"{\n  \"a\": [\n 1,\n 2\n ]\n}"}},
        {"scalars", "1 -2.5e+3 \"s\" true false null", {"1", "-2.5e+3", "\"s\"", "true", "false", "null"}},
        {"scalars without separators", "\"a\"\"b\"truefalse0 1{}", {"\"a\"", "\"b\"", "true", "false", "0", "1", "{}"}},
        {"zero ends a number", "01", {"0", "1"}},
        {"brackets and quotes inside strings", "{\"k\":\"}]{[\\\"\\\\\"}{}", {"{\"k\":\"}]{[\\\"\\\\\"}", "{}"}},
        {"long string crossing blocks", "\"" + std::string(100, 'x') + "\\u00e9" + std::string(40, 'y') + "\"",
         {"\"" + std::string(100, 'x') + "\\u00e9" + std::string(40, 'y') + "\""}},
        {"integers beyond 64 bits are valid JSON", "{\"n\":123456789012345678901234567890,\"f\":1e400}",
         {"{\"n\":123456789012345678901234567890,\"f\":1e400}"}},
        {"non-ASCII text", "\"h\xc3\xa9llo\"", {"\"h\xc3\xa9llo\""}},
    };
    // clang-format on
    for (const auto& c : cases) {
        for (const auto& body : layouts(c.body)) {
            auto got = collect(body);
            EXPECT_FALSE(got.error) << c.name << ": " << *got.error;
            EXPECT_EQ(got.values, c.want) << c.name;
        }
    }
}

TEST(ParseJSONLines, ReportsBadAndCutOffValues) {
    struct Case {
        std::string name, body;
        std::vector<std::string> before;  // values handed on before the failure
        std::string error;
    };
    const std::string eof = "failed to decode JSON line: unexpected end of JSON input";
    // clang-format off
    const std::vector<Case> cases = {
        {"object cut off", "{\"a\":1}\n{\"b\":", {"{\"a\":1}"}, eof},
        {"array cut off", "[1,2", {}, eof},
        {"string cut off", "\"abc", {}, eof},
        {"string cut off after backslash", "\"abc\\", {}, eof},
        {"unicode escape cut off", "\"\\u00", {}, eof},
        {"literal cut off", "{} tru", {"{}"}, eof},
        {"number cut off", "-", {}, eof},
        {"exponent cut off", "1e", {}, eof},
        {"key without value", "{\"a\"", {}, eof},
        {"garbage between values", "{}\nxyz\n{}", {"{}"},
         "failed to decode JSON line: invalid character 'x' looking for beginning of value (offset 3)"},
        {"missing colon", "{\"a\" 1}", {}, "failed to decode JSON line: invalid character '1' after object key (offset 5)"},
        {"trailing comma", "{\"a\":1,}", {},
         "failed to decode JSON line: invalid character '}' looking for beginning of object key string (offset 7)"},
        {"mismatched close", "[1}", {}, "failed to decode JSON line: invalid character '}' after array element (offset 2)"},
        {"stray close", "}", {}, "failed to decode JSON line: invalid character '}' looking for beginning of value (offset 0)"},
        {"control character in string", "\"a\x01\"", {},
         "failed to decode JSON line: invalid character byte 0x01 in string literal (offset 2)"},
        {"bad escape", "\"\\x\"", {}, "failed to decode JSON line: invalid character 'x' in string escape code (offset 2)"},
        {"leading plus", "+1", {}, "failed to decode JSON line: invalid character '+' looking for beginning of value (offset 0)"},
        {"fraction without digits", "1.x", {}, "failed to decode JSON line: invalid character 'x' in numeric literal (offset 2)"},
        {"misspelt literal", "nul1", {},
         "failed to decode JSON line: invalid character '1' in literal null (expecting 'l') (offset 3)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        for (const auto& body : layouts(c.body)) {
            auto got = collect(body);
            ASSERT_TRUE(got.error) << c.name;
            EXPECT_EQ(*got.error, c.error) << c.name;
            EXPECT_EQ(got.values, c.before) << c.name;
        }
    }
}

TEST(ParseJSONLines, CallbackErrorStopsAndComesBackUnchanged) {
    const auto mine = support::Error::make("callback says no");
    int calls = 0;
    // The third value is broken: it must never be reached.
    auto st = ParseJSONLines("{\"n\":1}\n{\"n\":2}\n{broken", [&](std::string_view) -> Status {
        if (++calls == 2) return support::fail(mine);
        return {};
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(&st.error().node(), &mine.node());
}

TEST(ParseJSONLines, DeepNestingNeedsNoRecursion) {
    const std::size_t depth = 200000;
    std::string body(depth, '[');
    body += std::string(depth, ']');
    auto got = collect(body);
    EXPECT_FALSE(got.error);
    ASSERT_EQ(got.values.size(), 1u);
    EXPECT_EQ(got.values[0].size(), 2 * depth);
}

}  // namespace
}  // namespace orvane::http
