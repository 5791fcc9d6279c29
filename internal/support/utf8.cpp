/*
 * Decodes, checks and encodes UTF-8. The rules on what is valid live in decodeRune alone;
 * validUtf8 skips ASCII quickly and hands it the first byte of whatever else it meets, so the two
 * agree. appendRune goes the other way, from code point to bytes.
 */
#include "internal/support/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::support {

std::uint32_t decodeRune(std::string_view s, std::size_t i, std::size_t& width) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    // Set before any check, so that each failing return leaves a width of 1 and a caller can step
    // past the bad byte.
    width = 1;
    if (c < 0x80) return c;
    std::size_t n = 0;
    // min is the smallest code point that needs n bytes; a smaller result is overlong. C0 AF
    // decodes to 0x2F, below 0x80, and is refused.
    std::uint32_t r = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, r = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, r = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, r = c & 0x07, min = 0x10000;
    } else {
        return kInvalidRune;
    }
    // Must come before the loop, which reads up to s[i + n - 1].
    if (i + n > s.size()) return kInvalidRune;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return kInvalidRune;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        r = (r << 6) | (b(i + k) & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kInvalidRune;
    width = n;
    return r;
}

bool validUtf8(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    for (;;) {
#if defined(__SSE2__)
        // 64 bytes a step while all of them are ASCII, then 16.
        for (; end - p >= 64; p += 64) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            const __m128i x = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                           _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
            // The mask collects the top bit of each byte. After the OR it is nonzero if any of the
            // 64 bytes is not ASCII; the smaller steps below then find which.
            if (_mm_movemask_epi8(x) != 0) break;
        }
        for (; end - p >= 16; p += 16) {
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) != 0) break;
        }
#endif
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        if (p == end) return true;
        std::size_t width = 1;
        if (decodeRune(s, static_cast<std::size_t>(p - s.data()), width) == kInvalidRune) return false;
        // Skips the whole sequence, so its continuation bytes are not taken for first bytes; the
        // fast steps then resume.
        p += width;
    }
}

// The lead byte marks the length and the rest carry six bits each: U+00E9 becomes C3 A9.
void appendRune(std::string& out, std::uint32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

}  // namespace orvane::support
