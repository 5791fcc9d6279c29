#include "internal/adapters/internal/http/json_scanner.hpp"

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

std::string JsonScanner::message() const {
    if (where_.empty()) return "unexpected end of JSON input";
    return fmt::format("invalid character {} {} (offset {})", quoteChar(*at_), where_,
                       static_cast<std::size_t>(at_ - begin_) + base_);
}

}  // namespace orvane::http
