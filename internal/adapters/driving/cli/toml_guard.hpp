#pragma once
// What a TOML text must pass before it reaches the TOML library: its parser and its tables
// recurse once per level of nesting (a key with 100,000 dots overflows the stack), and its
// test for white space has undefined behaviour for most non-ASCII characters (it reaches an
// "unreachable" branch), which TOML allows only inside strings and comments anyway.

#include <cstddef>
#include <string_view>

namespace orvane::cli {

// Whether no key path or bracket nesting in text goes deeper than limit levels, and no
// non-ASCII byte stands outside a string or comment or where the library trims white space
// (after a line-ending backslash in a multi-line string). Counts conservatively: dots
// outside strings and comments count as key separators, so a text that passes nests no
// deeper than about twice the limit (a table header's path and a dotted key below it).
bool tomlSafeToParse(std::string_view text, std::size_t limit);

}  // namespace orvane::cli
