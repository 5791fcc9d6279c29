/*
 * Checks duration texts in both directions: formatDuration against counts up to both ends of the
 * 64-bit range, and parseDuration against texts it must take or refuse. Values that parse are also
 * formatted and parsed again, which ties the two functions together.
 */
#include "internal/support/duration.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::support {
namespace {

using namespace std::chrono_literals;

// Cases sit on both sides of each change of unit, such as 999ns and 1000ns. For 60s + 500ms the
// nine fraction digits give .5 and leave 60, which splits into 0 seconds and 1 minute: 1m0.5s.
TEST(FormatDuration, TextForms) {
    const struct {
        Duration d;
        const char* want;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1000ns, "1\xC2\xB5s"},
        {1500ns, "1.5\xC2\xB5s"},
        {250us, "250\xC2\xB5s"},
        {999999ns, "999.999\xC2\xB5s"},
        {1ms, "1ms"},
        {1500us, "1.5ms"},
        {999999999ns, "999.999999ms"},
        {1s, "1s"},
        {1s + 1ns, "1.000000001s"},
        {45s + 123456789ns, "45.123456789s"},
        {59s, "59s"},
        {60s, "1m0s"},
        {60s + 500ms, "1m0.5s"},
        {150s, "2m30s"},
        {1h, "1h0m0s"},
        {1h + 1s, "1h0m1s"},
        {100h + 2min + 3s + 40ms, "100h2m3.04s"},
        {-1ns, "-1ns"},
        {-1500us, "-1.5ms"},
        {-45s - 123456789ns, "-45.123456789s"},
        {-1h, "-1h0m0s"},
        {Duration(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
        {Duration(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
}

TEST(ParseDuration, OperatorTexts) {
    // clang-format off
    const struct {
        const char* text;
        Duration want;
    } good[] = {
        {"0", 0ns}, {"90s", 90s}, {"1.5m", 90s}, {"1h30m", 90min}, {"250ms", 250ms}, {"2us", 2us},
        {"2\xC2\xB5s", 2us}, {"7ns", 7ns}, {"1m0.5s", 60s + 500ms}, {"10000h", 10000h},
        // Parts of a nanosecond round to the nearest, halves away from zero.
        {"0.4ns", 0ns}, {"0.5ns", 1ns}, {"2.5ns", 3ns}, {"1.5ns", 2ns},
    };
    // clang-format on
    for (const auto& c : good) {
        auto d = parseDuration(c.text);
        ASSERT_TRUE(d) << c.text << ": " << d.error().text();
        EXPECT_EQ(*d, c.want) << c.text;
        // What formatDuration writes reads back as the same value.
        EXPECT_EQ(parseDuration(formatDuration(*d)).value_or(-1ns), *d) << c.text;
    }
    // A bare 0 is taken only as the whole text, so "0s0" fails for its last number, which has no
    // unit.
    for (const char* text : {"", "5", "s", "-5s", "+5s", "1e3s", ".5s", "1..5s", "5 s", "5S", "5sec", "1h 30m", "0s0"}) {
        auto d = parseDuration(text);
        ASSERT_FALSE(d) << text;
        EXPECT_EQ(d.error().text(), "invalid duration \"" + std::string(text) + "\" (e.g. 90s, 5m, 1h30m)");
    }
    EXPECT_EQ(parseDuration("10001h").error().text(), "duration \"10001h\" is too long");
    // Still finite as a double, so the upper limit refuses it before the cast to an integer.
    EXPECT_FALSE(parseDuration("99999999999999999999999h"));
}

}  // namespace
}  // namespace orvane::support
