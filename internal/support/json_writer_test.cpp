/*
 * Pins the exact bytes of the JSON output, so a change of escape, number form or comma placement
 * shows up as a failed comparison. The string cases call appendJsonString directly through
 * jsonText, while the others build a fresh JsonWriter per case and read it with str. Most cases
 * sit in tables of input and wanted text, so new ones need just a row.
 */
#include "internal/support/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::support {
namespace {

// Starts from an empty string, so the result is the literal alone, quotes included.
std::string jsonText(std::string_view s) {
    std::string out;
    appendJsonString(out, s);
    return out;
}

TEST(AppendJsonString, Escapes) {
    using namespace std::string_literals;
    // The inputs are std::string so that one can hold a zero byte: it is appended as a char, since
    // a plain C string would end there.
    const struct {
        std::string in, want;
    } cases[] = {
        {"", R"("")"},
        {"plain text 123", R"("plain text 123")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f"s + '\0', R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"<", R"("\u003c")"},
        {">", R"("\u003e")"},
        {"&", R"("\u0026")"},
        {"\x1f", R"("\u001f")"},
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // neighbours stay raw
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBD", "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF\""},
        // Invalid UTF-8: one \ufffd per byte that is not part of a valid sequence.
        {"a\xFFz", R"("a\ufffdz")"},
        {"\x80", R"("\ufffd")"},
        {"\xE2\x82", R"("\ufffd\ufffd")"},
        {"\xE2\x82z", R"("\ufffd\ufffdz")"},
        {"\xC3", R"("\ufffd")"},
        {"\xC3(", R"("\ufffd(")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong '/'
        {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},  // overlong
        {"\xF0\x80\x80\xAF", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate D800
        {"\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
        {"\xE2\x80\xA8\xE2\x80", R"("\u2028\ufffd\ufffd")"},
    };
    // Each input runs alone first, where a short one never fills a word and takes only the byte
    // path.
    for (const auto& c : cases) {
        EXPECT_EQ(jsonText(c.in), c.want) << c.in;
        // The same inside longer runs of plain text, at every offset of a machine word.
        const std::string inner = c.want.substr(1, c.want.size() - 2);
        // The plain text around the input totals 17 bytes, so both the word path and the byte path
        // get used. With "<" and pre = 3, the first word is xxx<yyyy and goes byte by byte, the
        // next eight y are skipped as a word, and the last two go singly.
        for (size_t pre = 0; pre < 17; ++pre) {
            const std::string a(pre, 'x'), b(17 - pre, 'y');
            // Ends the test at the first bad offset, as one mistake would otherwise be reported
            // for many of them.
            ASSERT_EQ(jsonText(a + c.in + b), '"' + a + inner + b + '"') << c.in << " at " << pre;
        }
    }
}

// Text already in out must survive, because JsonWriter passes its whole output so far.
TEST(AppendJsonString, Appends) {
    std::string out = "x";
    appendJsonString(out, "y");
    EXPECT_EQ(out, R"(x"y")");
}

TEST(JsonWriterNumber, ShortestForm) {
    // Plain digits run from 1e-6 up to below 1e21, and the rows on both sides pin the switch to an
    // exponent. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is already ...992
    // before it is written. NaN and infinity have no JSON number and come out as null.
    const struct {
        double d;
        const char* want;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-42, "-42"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789, "123456789"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {1e-6, "0.000001"},
        {1.25e-6, "0.00000125"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        JsonWriter w;
        w.number(c.d);
        EXPECT_EQ(w.str(), c.want);
    }
}

// Covers what separate has to get right: the first member, later members, values behind a key, and
// what follows a closed container.
TEST(JsonWriter, StructureAndCommas) {
    JsonWriter w;
    // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 does not
    // fit a signed 64-bit literal before the minus is applied.
    w.beginObject()
        .key("key")
        .beginObject()
        .key("organization")
        .string("acme")
        .key("name")
        .string("a<b")
        .endObject()
        .key("n")
        .integer(-9223372036854775807 - 1)
        .key("ok")
        .boolean(true)
        .key("off")
        .boolean(false)
        .key("none")
        .null()
        .key("empty")
        .beginArray()
        .endArray()
        .key("obj")
        .beginObject()
        .endObject()
        .key("fields")
        .stringList({"a", "b"})
        .key("nested")
        .beginArray()
        .beginArray()
        .integer(1)
        .endArray()
        .beginObject()
        .endObject()
        .integer(2)
        .endArray()
        .endObject();
    // In [[1],{},2] the comma behind [1] shows that closing the inner array brought back the flag
    // of the outer one.
    EXPECT_EQ(w.str(),
              R"({"key":{"organization":"acme","name":"a\u003cb"},"n":-9223372036854775808,"ok":true,"off":false,)"
              R"("none":null,"empty":[],"obj":{},"fields":["a","b"],"nested":[[1],{},2]})");
    // Comes after the str comparison, since take moves the text out of the writer.
    const std::string taken = w.take();
    EXPECT_EQ(taken.front(), '{');
}

// A list without items must still write both brackets, and not null or nothing.
TEST(JsonWriter, EmptyStringListIsBrackets) {
    JsonWriter w;
    w.stringList({});
    EXPECT_EQ(w.str(), "[]");
}

TEST(JsonWriter, GenericValueSortedByName) {
    // The last row gives its members as b, a, & and wants &, a, b, which is byte order: 0x26,
    // 0x61, 0x62. It also checks that names are escaped like strings and that 1.0 is written as 1.
    const struct {
        Value v;
        const char* want;
    } cases[] = {
        {Value{}, "null"},
        {Value{Value::Object{}}, "{}"},
        {Value{Value::Array{}}, "[]"},
        {Value{Value::Object{{"b", Value{Value::Array{Value{1.0}, Value{std::string("x")}, Value{}}}},
                             {"a", Value{true}},
                             {"&", Value{Value::Object{{"z", Value{2.5e-8}}}}}}},
         R"({"\u0026":{"z":2.5e-8},"a":true,"b":[1,"x",null]})"},
    };
    for (const auto& c : cases) {
        JsonWriter w;
        w.value(c.v);
        EXPECT_EQ(w.str(), c.want);
    }
}

}  // namespace
}  // namespace orvane::support
