/*
 * Writes floats and generic values as text. A finite float is first split by decompose into sign,
 * digits and decimal exponent; appendFloatText and appendJsonNumber then each pick a layout by
 * their own limits, appendPlain or appendExponent. appendValueText walks a value recursively and
 * uses the first of these for its numbers.
 */
#include "internal/support/value_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvane::support {
namespace {

// d as sign, significant digits and the decimal exponent of the first digit.
struct Decimal {
    // The value is d.ddd times ten to the exponent: 1234567 has 7 digits and exponent 6. The
    // shortest form of a double needs at most 17 digits, so 32 leave room.
    bool negative = false;
    char digits[32];
    int count = 0;
    int exponent = 0;
};

// d must be finite: the text for NaN or an infinity has no digits or exponent to split, so both
// callers deal with those first.
Decimal decompose(double d) {
    char buf[64];
    // Without a precision, scientific to_chars gives the shortest round-trip digits.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    Decimal dec;
    const char* p = buf;
    // Testing the text rather than d < 0 keeps the sign of -0.0.
    if (*p == '-') {
        dec.negative = true;
        ++p;
    }
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') dec.digits[dec.count++] = *p;
    ++p;  // 'e'
    int sign = 1;
    if (*p == '-') sign = -1;
    // Steps over the sign, which to_chars writes for positive exponents too.
    ++p;
    int e = 0;
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    dec.exponent = sign * e;
    return dec;
}

void appendPlain(std::string& out, const Decimal& dec) {
    if (dec.negative) out += '-';
    const int n = dec.count, e = dec.exponent;
    if (e >= 0) {
        // All digits lie before the point, and zeros fill the rest: 120000 is digits 12 with
        // exponent 5, so four zeros follow.
        if (n <= e + 1) {
            out.append(dec.digits, static_cast<size_t>(n));
            out.append(static_cast<size_t>(e + 1 - n), '0');
        } else {
            // The point falls among the digits: 3.25 has exponent 0, so one digit goes before it
            // and two after.
            out.append(dec.digits, static_cast<size_t>(e + 1));
            out += '.';
            out.append(dec.digits + e + 1, static_cast<size_t>(n - e - 1));
        }
    } else {
        out += "0.";
        // 0.0001 has exponent -4, which gives three zeros after the point and then the digit 1.
        out.append(static_cast<size_t>(-e - 1), '0');
        out.append(dec.digits, static_cast<size_t>(n));
    }
}

void appendExponent(std::string& out, const Decimal& dec, int minExpDigits) {
    if (dec.negative) out += '-';
    out += dec.digits[0];
    if (dec.count > 1) {
        out += '.';
        out.append(dec.digits + 1, static_cast<size_t>(dec.count - 1));
    }
    out += 'e';
    out += dec.exponent < 0 ? '-' : '+';
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, std::abs(dec.exponent));
    const auto len = static_cast<int>(r.ptr - buf);
    // Pads the exponent to the caller's minimum: 1e-7 is written 1e-07 with two digits and 1e-7
    // with one.
    if (len < minExpDigits) out.append(static_cast<size_t>(minExpDigits - len), '0');
    out.append(buf, r.ptr);
}

}  // namespace

void appendFloatText(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-Inf" : "+Inf";
        return;
    }
    const Decimal dec = decompose(d);
    // Zero has exponent 0 and so stays plain; 999999 has exponent 5 and is plain, 1000000 has 6
    // and is not.
    if (dec.exponent < -4 || dec.exponent >= 6)
        appendExponent(out, dec, 2);
    else
        appendPlain(out, dec);
}

std::string floatText(double d) {
    std::string s;
    appendFloatText(s, d);
    return s;
}

void appendJsonNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    const Decimal dec = decompose(d);
    const double a = std::fabs(d);
    // Zero is excepted because it is below 1e-6 but must be written plain.
    if (a != 0 && (a < 1e-6 || a >= 1e21))
        appendExponent(out, dec, 1);
    else
        appendPlain(out, dec);
}

// Texts and names are neither quoted nor escaped, so the result is for reading and cannot be
// parsed back: the text "1" and the number 1 look alike. Recursion goes as deep as the value is
// nested.
void appendValueText(std::string& out, const Value& v) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out += "<nil>"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(double d) const { appendFloatText(out, d); }
        void operator()(const std::string& s) const { out += s; }
        void operator()(const Value::Array& a) const {
            out += '[';
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out += ' ';
                appendValueText(out, a[i]);
            }
            out += ']';
        }
        void operator()(const Value::Object& o) const {
            out += "map[";
            bool first = true;
            for (const auto& [name, member] : o) {
                if (!first) out += ' ';
                first = false;
                out += name;
                out += ':';
                appendValueText(out, member);
            }
            out += ']';
        }
    };
    std::visit(Visitor{out}, v.v);
}

std::string valueText(const Value& v) {
    std::string s;
    appendValueText(s, v);
    return s;
}

}  // namespace orvane::support
