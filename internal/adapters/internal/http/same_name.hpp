#pragma once
// Names compared without regard to ASCII letter case: header names, and the members of the
// login's answer.

#include <cstddef>
#include <string_view>

namespace orvane::http {

constexpr bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace orvane::http
