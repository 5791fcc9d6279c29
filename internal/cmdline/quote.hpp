#pragma once
// Quoting in the forms the parser's messages use: double-quoted with backslash escapes,
// single-quoted letters, and backquoted words where a word allows it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cmdline {

// "text" with \n, \t, \", \\ ... and \xNN / \uNNNN for what would not print.
std::string quote(std::string_view s);
// 'c' for one code point, escaped like quote() but for the single quote.
std::string quoteRune(std::uint32_t r);
// `text` when the text may stand between backquotes, else quote(text).
std::string quoteBackquoted(std::string_view s);
// [`a` `b`]: each word as quoteBackquoted, blank-separated, in brackets.
std::string quoteList(const std::vector<std::string>& words);

}  // namespace orvane::cmdline
