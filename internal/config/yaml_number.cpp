/*
 * Converts scalar text to a signed 64-bit integer, either as an integer in one of three bases or
 * as a float cut toward zero. Both routes check the spelling before converting, so NotANumber
 * means the form is wrong, while OutOfRange means the form is right but the value does not fit.
 * The output is written only when the result is Ok.
 */
#include "internal/config/yaml_number.hpp"

#include <charconv>
#include <cmath>

namespace orvane::config::yaml {

namespace {

// False for empty text, which is how a lone "0x" or "-" is rejected.
bool allOf(std::string_view s, std::string_view chars) {
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

}  // namespace

// The integers of the YAML core schema: decimal with a sign, 0o octal, 0x hexadecimal.
Number integer(std::string_view s, std::int64_t& out) {
    // A sign and a prefix exclude each other: "-0x10" leaves "0x10" to be checked as decimal and
    // fails. A leading zero alone does not mean octal, so "010" is 10.
    int base = 10;
    std::string_view digits = s;
    bool negative = false;
    if (s.starts_with("0o")) base = 8, digits.remove_prefix(2);
    else if (s.starts_with("0x")) base = 16, digits.remove_prefix(2);
    else if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', digits.remove_prefix(1);
    std::string_view allowed = base == 8    ? "01234567"
                               : base == 16 ? "0123456789abcdefABCDEF"
                                            : "0123456789";
    if (!allOf(digits, allowed)) return Number::NotANumber;
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // The negative side reaches one further, to 2^63.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    if (ec != std::errc() || magnitude > limit) return Number::OutOfRange;
    // Negating in unsigned arithmetic avoids signed overflow for a magnitude of 2^63, which has no
    // positive int64 counterpart.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return Number::Ok;
}

// The floats of the YAML core schema, cut toward zero.
Number truncatedFloat(std::string_view s, std::int64_t& out) {
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (body == ".inf" || body == ".Inf" || body == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN")
        return Number::OutOfRange;
    // "-12.5e3" splits into whole "12", fraction "5" and exponent "3", and yields -12500. Either
    // side of the point may be empty, but not both.
    std::string_view mantissa = body.substr(0, body.find_first_of("eE"));
    std::string_view exponent = mantissa.size() < body.size() ? body.substr(mantissa.size() + 1) : "";
    size_t dot = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
    bool wholeOk = whole.empty() || allOf(whole, "0123456789");
    bool fractionOk = fraction.empty() || allOf(fraction, "0123456789");
    bool hasDigits = !whole.empty() || !fraction.empty();
    // Comparing sizes tells a missing exponent from an empty one, so "1e" is refused.
    bool exponentOk = mantissa.size() == body.size() ||
                      allOf(exponent.starts_with('+') || exponent.starts_with('-') ? exponent.substr(1) : exponent, "0123456789");
    if (!wholeOk || !fractionOk || !hasDigits || !exponentOk || (whole.empty() && dot == std::string_view::npos))
        return Number::NotANumber;
    // std::from_chars accepts a leading minus but not a plus.
    std::string_view parsed = s[0] == '+' ? s.substr(1) : s;
    double d = 0;
    auto [ptr, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), d);
    if (ec != std::errc() || ptr != parsed.data() + parsed.size()) return Number::OutOfRange;
    d = std::trunc(d);
    // The upper bound is exclusive because 2^63 is a double and the largest int64 is not. Casting
    // a value outside these bounds would be undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return Number::OutOfRange;
    out = static_cast<std::int64_t>(d);
    return Number::Ok;
}

}  // namespace orvane::config::yaml
