/*
 * Holds the scanner's rarer paths: strings from their first escape on, numbers from_chars finds
 * out of range, and the wording of failures. A failing step records where it stopped and returns
 * false, and message() turns that state into text. An empty where_ means the input ran out;
 * otherwise at_ marks the offending character.
 */
#include "internal/support/json_scanner.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

namespace orvane::http {

namespace {

std::string quoteChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return c == '\'' ? "'\\''" : fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", u);
}

}  // namespace

bool JsonScanner::literalMismatch(std::string_view word, char expecting) {
    // where_ is only a view, so the formatted text has to live in the scanner itself.
    detail_ = fmt::format("in literal {} (expecting '{}')", word, expecting);
    return invalid(detail_);
}

bool JsonScanner::toDouble(std::string_view number, double& out) {
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    if (ec == std::errc()) return true;
    // Out of range, too large or too small: from_chars leaves out alone either way, so
    // strtod tells which (the process keeps the C locale, so '.' is the decimal point).
    const std::string text(number);
    out = std::strtod(text.c_str(), nullptr);
    // 1e400 becomes infinity and is refused, while 1e-400 reads as 0 and passes.
    return !std::isinf(out);
}

bool JsonScanner::escapedString(const char* start, std::string_view* out, std::string& scratch, bool& badText) {
    // string() has already passed over the stretch before the first escape, so it is copied here
    // before the loop adds to it.
    if (out != nullptr) scratch.assign(start, p_);
    for (;;) {
        if (p_ >= end_) return eof();
        const char c = *p_;
        if (c == '"') {
            ++p_;
            if (out != nullptr) *out = scratch;
            return true;
        }
        // findSpecial stops only at a quote, a backslash, a control character or the end, so what
        // is left here is a raw control character, which JSON strings may not hold.
        if (c != '\\') return invalid("in string literal");
        ++p_;
        if (p_ >= end_) return eof();
        char decoded = 0;
        switch (*p_) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': {
                ++p_;
                std::uint32_t cp = 0;
                if (!hex4(cp)) return false;
                if (out == nullptr) break;
                if (cp >= 0xd800 && cp < 0xdc00) {
                    // Joined with a low surrogate escape that follows. Any other escape is left
                    // to the loop: it stands for itself, or fails where the loop finds it.
                    std::uint32_t low = 0;
                    // A separate scanner reads the digits, so that a bad one does not mark this
                    // scan as failed.
                    JsonScanner ahead(p_ + 2, end_, begin_, base_);
                    if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && ahead.hex4(low) && low >= 0xdc00 &&
                        low <= 0xdfff) {
                        p_ += 6;
                        cp = (((cp - 0xd800) << 10) | (low - 0xdc00)) + 0x10000;
                    } else {
                        badText = true;
                    }
                } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                    badText = true;
                }
                support::appendRune(scratch, cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? 0xfffd : cp);
                break;
            }
            default: return invalid("in string escape code");
        }
        if (decoded != 0) {
            ++p_;
            if (out != nullptr) scratch += decoded;
        }
        const char* run = p_;
        p_ = findSpecial(p_);
        if (out != nullptr) scratch.append(run, p_);
    }
}

std::string JsonScanner::message() const {
    // Must come first: at_ is set only by invalid() and may be null when the input ran out.
    if (where_.empty()) return "unexpected end of JSON input";
    return fmt::format("invalid character {} {} (offset {})", quoteChar(*at_), where_,
                       static_cast<std::size_t>(at_ - begin_) + base_);
}

}  // namespace orvane::http
