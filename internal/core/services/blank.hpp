#pragma once

#include <string_view>

namespace orvane::services {

// True when the text is empty after trimming Unicode white space at both ends, that is when
// it holds nothing but white space. Bytes that are not valid UTF-8 count as text.
bool isBlank(std::string_view s);

}  // namespace orvane::services
