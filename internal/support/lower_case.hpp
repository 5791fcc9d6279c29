#pragma once
// Lower case for matching names and words against ASCII ones.

#include <string>
#include <string_view>

namespace orvane::support {

// A-Z lower-cased; every other byte kept. For what only ever matches as ASCII: URL schemes
// and hosts, header names.
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowerAscii(std::string_view s);

// A-Z lower-cased, and the two non-ASCII letters whose lower case is ASCII (U+0130 to "i",
// the Kelvin sign U+212A to "k"); every other byte is kept, since no other letter can turn
// a name into one of the known ASCII names.
std::string lowerCase(std::string_view s);

}  // namespace orvane::support
