#pragma once
// The natural text form of a generic value and the float layouts shared with the JSON writer.

#include <string>

#include "internal/support/value.hpp"

namespace orvane::support {

// A 64-bit float in the shortest digits that read back the same, in exponent form
// (1e+06, 1.5e-05) when the decimal exponent is below -4 or at least 6.
void appendFloatText(std::string& out, double d);
std::string floatText(double d);

// A 64-bit float as JSON: the shortest digits, plain when 1e-6 <= |d| < 1e21 or d is 0,
// else exponent form (1e+21, 1e-7). NaN and infinities have no JSON form: null.
void appendJsonNumber(std::string& out, double d);

// map[a:1 b:[x <nil>]]: objects sorted by name, lists in brackets, texts as is, null as <nil>.
void appendValueText(std::string& out, const Value& v);
std::string valueText(const Value& v);

}  // namespace orvane::support
