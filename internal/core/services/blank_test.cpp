#include "internal/core/services/blank.hpp"

#include <gtest/gtest.h>

namespace orvane::services {
namespace {

TEST(IsBlank, UnicodeWhiteSpace) {
    // clang-format off
    const char* blank[] = {
        "", " ", "   ", "\t", "\n", "\v", "\f", "\r", " \t\r\n ",
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
        " \xE3\x80\x80\t\xC2\xA0 ",
    };
    // clang-format on
    for (const char* s : blank) EXPECT_TRUE(isBlank(s)) << testing::PrintToString(s);

    // clang-format off
    const char* notBlank[] = {
        "a", " a ", "\x01", "\x1C",                 // ASCII separators that are not white space
        "\xE2\x80\x8B",                             // U+200B zero width space is not white space
        "\xE2\x80\x8C", "\xE2\x81\xA0", "\xEF\xBB\xBF",
        "\x85", "\xA0",                             // lone bytes are not valid UTF-8
        "\xC2", "\xE2\x80",                         // cut-off encodings
        "\xC1\x80",                                 // overlong
        "\xE0\x80\xA0",                             // overlong U+0020
        " \xE3\x80\x80x",
    };
    // clang-format on
    for (const char* s : notBlank) EXPECT_FALSE(isBlank(s)) << testing::PrintToString(s);
    EXPECT_FALSE(isBlank(std::string_view("\0", 1)));
}

}  // namespace
}  // namespace orvane::services
