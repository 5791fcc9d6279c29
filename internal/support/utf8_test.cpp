#include "internal/support/utf8.hpp"

#include <gtest/gtest.h>

namespace orvane::support {
namespace {

// Faults sit on both sides of the 64- and 16-byte steps: at the start, inside, right after a run.
TEST(Utf8, ValidUtf8) {
    const std::string run(16, 'a');
    const std::string wide(64, 'a');
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {run + run + "x", true},
        {run + "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" + run, true},
        {"\xff" + run, false},
        {run + "\x80", false},
        {run + run.substr(1) + "\xe2\x82", false},  // cut short at the end
        {run + "\xc0\xaf" + run, false},            // overlong
        {run + "\xed\xa0\x80" + run, false},        // a surrogate
        {run + "\xf4\x90\x80\x80" + run, false},    // above U+10FFFF
        {run + "\xe2\x82" + run, false},            // cut short before ASCII
        {std::string("a\0b", 3) + run, true},
        {wide + wide + "\xc3\xa9" + wide + "x", true},
        {wide.substr(1) + "\xff" + wide, false},  // the last byte of a wide step
        {wide + run + "\xc3" + wide, false},      // cut short after both steps
    };
    for (const auto& c : cases) EXPECT_EQ(validUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace orvane::support
