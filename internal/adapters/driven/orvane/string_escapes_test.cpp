// Escapes in the strings of answers: what valid JSON may hold is read, what is not JSON is
// refused, and an unpaired surrogate escape (valid syntax, but no character) reads as
// U+FFFD wherever it stands, so one odd text never makes a whole answer unreadable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::platform {
namespace {

const std::string kReplacement = "\xef\xbf\xbd";

struct StringCase {
    const char* name;     // as the case is known in the common JSON conformance suites
    std::string literal;  // a JSON string literal, quotes included
    bool valid;
    std::string text;  // its decoded text, when valid
};

// The documents of each case: the suite's own (the literal in an array), the literal as a
// field's value, and the literal as a member name (inside serverless_config, whose names
// are kept).
TEST(StringEscapes, ConformanceCasesReadOrRefusedAlike) {
    const std::string R = kReplacement;
    const std::vector<StringCase> cases = {
        {"y_string_accepted_surrogate_pair", R"("\uD801\udc37")", true, "\xf0\x90\x90\xb7"},
        {"y_string_accepted_surrogate_pairs", R"("\ud83d\ude39\ud83d\udc8d")", true, "\xf0\x9f\x98\xb9\xf0\x9f\x92\x8d"},
        {"y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF", R"("\uD834\uDd1e")", true, "\xf0\x9d\x84\x9e"},
        {"y_string_last_surrogates_1_and_2", R"("\uDBFF\uDFFF")", true, "\xf4\x8f\xbf\xbf"},
        {"y_string_escaped_noncharacter", R"("\uFFFF")", true, "\xef\xbf\xbf"},
        {"y_string_1_2_3_bytes_UTF-8_sequences", R"("\u0060\u012a\u12AB")", true, "`\xc4\xaa\xe1\x8a\xab"},
        {"y_string_allowed_escapes", R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
        {"y_string_null_escape", R"("\u0000")", true, std::string(1, '\0')},
        {"y_string_unicode_escaped_double_quote", R"("\u0022")", true, "\""},
        {"i_string_1st_surrogate_but_2nd_missing", R"("\uDADA")", true, R},
        {"i_string_1st_valid_surrogate_2nd_invalid", R"("\uD888\u1234")", true, R + "\xe1\x88\xb4"},
        {"i_string_incomplete_surrogate_and_escape_valid", R"("\uD800\n")", true, R + "\n"},
        {"i_string_incomplete_surrogate_pair", R"("\uDd1ea")", true, R + "a"},
        {"i_string_incomplete_surrogates_escape_valid", R"("\uD800\uD800\n")", true, R + R + "\n"},
        {"i_string_invalid_lonely_surrogate", R"("\ud800")", true, R},
        {"i_string_invalid_surrogate", R"("\ud800abc")", true, R + "abc"},
        {"i_string_inverted_surrogates_U+1D11E", R"("\uDd1e\uD834")", true, R + R},
        {"i_string_lone_second_surrogate", R"("\uDFAA")", true, R},
        {"n_string_1_surrogate_then_escape", R"("\uD800\")", false, ""},
        {"n_string_1_surrogate_then_escape_u", R"("\uD800\u")", false, ""},
        {"n_string_1_surrogate_then_escape_u1", R"("\uD800\u1")", false, ""},
        {"n_string_1_surrogate_then_escape_u1x", R"("\uD800\u1x")", false, ""},
        {"n_string_incomplete_surrogate_escape_invalid", R"("\uD800\uD800\x")", false, ""},
        {"n_string_invalid_unicode_escape", R"("\uqqqq")", false, ""},
        {"n_string_incomplete_escaped_character", R"("\u00A")", false, ""},
        {"n_string_escape_x", R"("\x00")", false, ""},
        {"n_string_escaped_emoji", "\"\\\xf0\x9f\x8c\x80\"", false, ""},
        {"n_string_unescaped_newline", "\"new\nline\"", false, ""},
        {"n_string_unescaped_tab", "\"\t\"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = http::ParseJSONLines("[" + c.literal + "]", [](std::string_view) -> support::Status { return {}; });
        EXPECT_EQ(bool(lines), c.valid) << (lines ? "" : lines.error().text());

        auto asValue = decodeAppResponse(R"({"data":{"deployment":)" + c.literal + "}}");
        auto asName = decodeAppResponse(R"({"data":{"serverless_config":{)" + c.literal + ":1}}}");
        ASSERT_EQ(bool(asValue), c.valid) << (asValue ? "" : asValue.error().text());
        ASSERT_EQ(bool(asName), c.valid) << (asName ? "" : asName.error().text());
        if (!c.valid) continue;
        EXPECT_EQ(asValue->Data.Deployment, c.text);
        ASSERT_TRUE(asName->Data.ServerlessConfig);
        const auto& members = std::get<support::Value::Object>(asName->Data.ServerlessConfig->v);
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members.begin()->first, c.text);
    }
}

// One record cut between the halves of a pair among good ones: the list reads whole, in
// order, apps and instances alike.
TEST(StringEscapes, OneOddTextAmongManyRecords) {
    std::string apps, instances;
    for (int i = 0; i < 101; ++i) {
        const std::string name = i == 50 ? "a\\ud800b" : "app-" + std::to_string(i);
        apps += R"({"data":{"key":{"organization":"acme","name":")" + name + "\"}}}\n";
        instances += R"({"data":{"key":{"organization":"acme","name":")" + name + R"(","cloudlet_key":{"name":"c"}}}})"
                                                                                  "\n";
    }
    auto gotApps = parseStreamingResponse(http::Response{200, apps});
    ASSERT_TRUE(gotApps) << gotApps.error().text();
    ASSERT_EQ(gotApps->size(), 101u);
    EXPECT_EQ((*gotApps)[50].Key.Name, "a" + kReplacement + "b");
    EXPECT_EQ((*gotApps)[100].Key.Name, "app-100");

    auto gotInstances = parseStreamingAppInstanceResponse(http::Response{200, instances});
    ASSERT_TRUE(gotInstances) << gotInstances.error().text();
    ASSERT_EQ(gotInstances->size(), 101u);
    EXPECT_EQ((*gotInstances)[50].Key.Name, "a" + kReplacement + "b");
}

}  // namespace
}  // namespace orvane::platform
