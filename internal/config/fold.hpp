#pragma once
// Lower-casing as the checks compare protocol and strategy names.

#include <string>
#include <string_view>

namespace orvane::config {

// A-Z lower-cased, and the two non-ASCII letters whose lower case is ASCII (U+0130 to "i",
// the Kelvin sign U+212A to "k"); every other byte is kept, since no other letter can turn
// a name into one of the known ASCII names.
std::string lowerCase(std::string_view s);

}  // namespace orvane::config
