#pragma once
// A bound on how deep a TOML text can nest before it reaches the TOML library, whose parser
// and tables recurse once per level (a key with 100,000 dots overflows the stack).

#include <cstddef>
#include <string_view>

namespace orvane::cli {

// Whether no key path or bracket nesting in text goes deeper than limit levels. Counts
// conservatively: dots outside strings and comments are counted as key separators, so a
// text that passes can nest no deeper than about twice the limit (a table header's path
// and a dotted key below it).
bool tomlNestingWithin(std::string_view text, std::size_t limit);

}  // namespace orvane::cli
