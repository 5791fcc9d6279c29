#include "internal/config/space.hpp"

#include "internal/support/utf8.hpp"

namespace orvane::config {
namespace {

bool isSpace(std::uint32_t c) {
    // clang-format off
    switch (c) {
        case U' ': case U'\t': case U'\n': case U'\v': case U'\f': case U'\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
    // clang-format on
}

// The width of the white-space character that ends s, or 0. A byte that is not part of valid
// UTF-8 is no space, and neither is an overlong form of one.
size_t trailingSpace(std::string_view s) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t width = 1;
    std::uint32_t r = support::decodeRune(s, start, width);
    if (r != support::kInvalidRune && start + width == s.size() && isSpace(r)) return width;
    return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    while (!s.empty()) {
        size_t width = 1;
        if (!isSpace(support::decodeRune(s, 0, width))) break;
        s.remove_prefix(width);
    }
    while (!s.empty()) {
        size_t width = trailingSpace(s);
        if (width == 0) break;
        s.remove_suffix(width);
    }
    return s;
}

}  // namespace orvane::config
