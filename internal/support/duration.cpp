#include "internal/support/duration.hpp"

#include <cstdint>

namespace orvane::support {
namespace {

// Writes v / 10^prec's fraction backwards into buf ending at w, dropping trailing zeros;
// returns the new write position and leaves the whole part in v.
char* fraction(char* w, std::uint64_t& v, int prec) {
    bool printed = false;
    for (int i = 0; i < prec; ++i) {
        const auto digit = static_cast<char>(v % 10);
        printed = printed || digit != 0;
        if (printed) *--w = static_cast<char>('0' + digit);
        v /= 10;
    }
    if (printed) *--w = '.';
    return w;
}

char* whole(char* w, std::uint64_t v) {
    if (v == 0) {
        *--w = '0';
        return w;
    }
    while (v > 0) {
        *--w = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return w;
}

}  // namespace

std::string formatDuration(Duration d) {
    char buf[40];
    char* const end = buf + sizeof buf;
    char* w = end;
    const std::int64_t n = d.count();
    const bool negative = n < 0;
    // The magnitude as unsigned, so that the most negative count works too.
    std::uint64_t u = negative ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);

    if (u < 1'000'000'000) {
        if (u == 0) return "0s";
        int prec;
        *--w = 's';
        if (u < 1'000) {
            prec = 0;
            *--w = 'n';
        } else if (u < 1'000'000) {
            prec = 3;
            *--w = '\xB5';  // µ in UTF-8
            *--w = '\xC2';
        } else {
            prec = 6;
            *--w = 'm';
        }
        w = fraction(w, u, prec);
        w = whole(w, u);
    } else {
        *--w = 's';
        w = fraction(w, u, 9);
        w = whole(w, u % 60);
        u /= 60;
        if (u > 0) {
            *--w = 'm';
            w = whole(w, u % 60);
            u /= 60;
            if (u > 0) {
                *--w = 'h';
                w = whole(w, u);
            }
        }
    }
    if (negative) *--w = '-';
    return std::string(w, end);
}

}  // namespace orvane::support
