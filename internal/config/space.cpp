#include "internal/config/space.hpp"

#include <cstdint>

namespace orvane::config {
namespace {

bool isSpace(char32_t c) {
    switch (c) {
        case U' ': case U'\t': case U'\n': case U'\v': case U'\f': case U'\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// The code point of a well-formed 1-3 byte UTF-8 sequence at s[i] and its length; every space
// character fits in three bytes, so longer or broken sequences count as non-space.
std::pair<char32_t, size_t> decodeAt(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    std::uint8_t c = b(0);
    if (c < 0x80) return {c, 1};
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (b(1) & 0xC0) == 0x80)
        return {char32_t((c & 0x1F) << 6 | (b(1) & 0x3F)), 2};
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size() && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
        return {char32_t((c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3};
    return {0xFFFD, 1};
}

// The start of the last code point ending at `end` (exclusive).
size_t lastStart(std::string_view s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && end - i < 3 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        auto [c, n] = decodeAt(s, begin);
        if (!isSpace(c)) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = lastStart(s, end);
        if (start < begin) start = end - 1;
        auto [c, n] = decodeAt(s, start);
        if (start + n != end || !isSpace(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace orvane::config
