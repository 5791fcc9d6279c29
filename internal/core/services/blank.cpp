#include "internal/core/services/blank.hpp"

#include <array>

namespace orvane::services {
namespace {

// The UTF-8 encodings of the white space beyond ASCII. Matching whole encodings means that a
// stray continuation byte or an overlong form is never taken for a space.
// clang-format off
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
    "\xE2\x80\xA8",  // U+2028
    "\xE2\x80\xA9",  // U+2029
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE3\x80\x80",  // U+3000
};
// clang-format on

std::size_t spaceLength(std::string_view s) {
    unsigned char c = static_cast<unsigned char>(s.front());
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    for (auto w : kWideSpaces) {
        if (s.starts_with(w)) return w.size();
    }
    return 0;
}

}  // namespace

bool isBlank(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = spaceLength(s);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

}  // namespace orvane::services
