#pragma once
// Unicode white space as the deployment file's checks see it.

#include <string_view>

namespace orvane::config {

// The text without leading and trailing white space: blank, tab, line breaks, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::string_view trimSpace(std::string_view s);

// Whether trimming would change the text.
inline bool hasSurroundingSpace(std::string_view s) { return trimSpace(s).size() != s.size(); }

}  // namespace orvane::config
