#pragma once
// UTF-8 code points, shared by the texts that escape or quote them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::support {

inline constexpr std::uint32_t kInvalidRune = 0xFFFFFFFF;

// The code point of the UTF-8 sequence at s[i], and its width in bytes. A byte that begins
// no valid sequence (cut short, overlong, a surrogate, above U+10FFFF) gives kInvalidRune
// with width 1.
std::uint32_t decodeRune(std::string_view s, std::size_t i, std::size_t& width);

// Whether s is wholly valid UTF-8, by the rules of decodeRune. ASCII runs are passed 16
// bytes at a time: answers are mostly ASCII, and every entry is checked.
bool validUtf8(std::string_view s);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void appendRune(std::string& out, std::uint32_t r);

}  // namespace orvane::support
