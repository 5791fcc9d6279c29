#include "internal/support/duration.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::support {
namespace {

using namespace std::chrono_literals;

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

}  // namespace
}  // namespace orvane::support
