/*
 * Tables of inputs and exact texts for floatText and valueText; the JSON number layout is not
 * exercised here.
 */
#include "internal/support/value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::support {
namespace {

TEST(FloatText, ShortestWithExponentOutsideMinus4To5) {
    // The cases sit on both sides of each switch of layout: 999999 and 1e6 at the top, 0.0001 and
    // 1.5e-05 at the bottom. 0.1 + 0.2 needs all 17 digits to read back the same, and 5e-324 and
    // the maximum are the ends of the range, with three-digit exponents.
    const struct {
        double d;
        const char* want;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-3.25, "-3.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456, "123456"},
        {999999, "999999"},
        {1e6, "1e+06"},
        {1234567, "1.234567e+06"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1.5e-05, "1.5e-05"},
        {-1e-5, "-1e-05"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(floatText(c.d), c.want);
}

TEST(ValueText, Forms) {
    // The object built with "b" before "a" comes out sorted. In the last case the order is by
    // byte: the empty name first, then "Z" before "a". Numbers inside lists take the float layout,
    // so 1e-7 reads 1e-07.
    const struct {
        Value v;
        const char* want;
    } cases[] = {
        {Value{}, "<nil>"},
        {Value{true}, "true"},
        {Value{false}, "false"},
        {Value{2.5}, "2.5"},
        {Value{std::string("a b:c")}, "a b:c"},
        {Value{std::string()}, ""},
        {Value{Value::Array{}}, "[]"},
        {Value{Value::Object{}}, "map[]"},
        {Value{Value::Object{{"b", Value{Value::Array{Value{1.0}, Value{std::string("x")}, Value{}}}},
                             {"a", Value{true}}}},
         "map[a:true b:[1 x <nil>]]"},
        {Value{Value::Array{Value{Value::Object{{"k", Value{Value::Array{}}}}}, Value{Value::Array{Value{1e-7}}}}},
         "[map[k:[]] [1e-07]]"},
        {Value{Value::Object{{"Z", Value{1.0}}, {"a", Value{2.0}}, {"", Value{}}}}, "map[:<nil> Z:1 a:2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(valueText(c.v), c.want);
}

}  // namespace
}  // namespace orvane::support
