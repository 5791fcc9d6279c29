#pragma once
// Names compared without regard to ASCII letter case: header names, and the members of the
// login's answer.

#include <cstddef>
#include <string_view>

#include "internal/support/lower_case.hpp"

namespace orvane::http {

constexpr bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (support::lowerAscii(a[i]) != support::lowerAscii(b[i])) return false;
    return true;
}

}  // namespace orvane::http
