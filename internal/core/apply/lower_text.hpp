#pragma once

#include <string>
#include <string_view>

namespace orvane::apply {

// Lower case for matching against ASCII words: ASCII letters, plus the two non-ASCII letters
// whose lower case is ASCII (U+0130 to "i", the Kelvin sign U+212A to "k"); other bytes unchanged.
std::string lowerText(std::string_view s);

}  // namespace orvane::apply
