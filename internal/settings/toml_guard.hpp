#pragma once
// What a TOML text must pass before it reaches the TOML library: its parser and its tables
// recurse once per level of nesting (a key with 100,000 dots overflows the stack), and its
// test for white space has undefined behaviour for most non-ASCII characters (it reaches an
// "unreachable" branch), which it may apply to any byte, on its error paths too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

// The text in pure ASCII with the same meaning, or none when it is to be refused: when a key
// path or bracket nesting goes deeper than limit levels, or a non-ASCII character stands
// where TOML allows none (outside strings and comments) or cannot be escaped (a literal
// string), or a byte is not UTF-8. Non-ASCII characters of basic strings become \u or \U
// escapes; those of comments become blanks. Counts conservatively: dots outside strings and
// comments count as key separators, so a text that passes nests no deeper than about twice
// the limit (a table header's path and a dotted key below it).
std::optional<std::string> tomlInAscii(std::string_view text, std::size_t limit);

}  // namespace orvane::settings
