/*
 * Lower-cases text for comparison with ASCII names, either byte by byte or by decoding the
 * non-ASCII characters to find the two that turn into ASCII letters.
 */
#include "internal/support/lower_case.hpp"

#include "internal/support/utf8.hpp"

namespace orvane::support {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::string lowerCase(std::string_view s) {
    std::string out;
    // Enough for the result: the two replaced letters shrink, U+212A from three bytes to one.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += lowerAscii(c);
            ++i;
            continue;
        }
        size_t width = 1;
        std::uint32_t r = decodeRune(s, i, width);
        if (r == 0x130) out += 'i';
        else if (r == 0x212A) out += 'k';
        else out.append(s.substr(i, width));
        i += width;
    }
    return out;
}

}  // namespace orvane::support
