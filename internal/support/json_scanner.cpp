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
    return !std::isinf(out);
}

std::string JsonScanner::message() const {
    if (where_.empty()) return "unexpected end of JSON input";
    return fmt::format("invalid character {} {} (offset {})", quoteChar(*at_), where_,
                       static_cast<std::size_t>(at_ - begin_) + base_);
}

}  // namespace orvane::http
