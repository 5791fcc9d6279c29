#pragma once
// The numbers of the YAML core schema, as a port field reads them.

#include <cstdint>
#include <string_view>

namespace orvane::config::yaml {

enum class Number {
    Ok,
    NotANumber,
    OutOfRange
};

// Decimal with an optional sign, 0o octal or 0x hexadecimal, within 64 bits.
Number integer(std::string_view s, std::int64_t& out);

// A float (digits with a point or an exponent, .inf, .nan) cut toward zero to 64 bits;
// infinities and NaN are out of range.
Number truncatedFloat(std::string_view s, std::int64_t& out);

}  // namespace orvane::config::yaml
