#include "internal/cmdline/quote.hpp"

#include <gtest/gtest.h>

namespace orvane::cmdline {
namespace {

TEST(Quote, EscapesWhatWouldNotPrint) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // printable non-ASCII stays
        {"\xff", R"("\xff")"},                          // a byte that starts no sequence
        {"\xc3", R"("\xc3")"},                          // a cut-off sequence
        {"\xc2\xa0\xe2\x80\xa8", R"("\u00a0\u2028")"},  // separators
        {"\xef\xbb\xbf", R"("\ufeff")"},
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use, above the basic plane
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Quote, RunesAndBackquotes) {
    EXPECT_EQ(quoteRune('X'), "'X'");
    EXPECT_EQ(quoteRune('\''), R"('\'')");
    EXPECT_EQ(quoteRune('"'), "'\"'");
    EXPECT_EQ(quoteRune('\t'), R"('\t')");
    EXPECT_EQ(quoteRune(0xC3), "'\xc3\x83'");  // a lone byte read as a code point
    EXPECT_EQ(quoteRune(0x85), R"('\u0085')");

    EXPECT_EQ(quoteList({}), "[]");
    EXPECT_EQ(quoteList({"foo", "bar baz", "a\tb"}), "[`foo` `bar baz` `a\tb`]");
    EXPECT_EQ(quoteList({"a`b", "x\ny", "\xff", ""}), R"(["a`b" "x\ny" "\xff" ``])");
}

}  // namespace
}  // namespace orvane::cmdline
