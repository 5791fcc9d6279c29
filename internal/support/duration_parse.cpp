#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "internal/support/duration.hpp"

namespace orvane::support {
namespace {

struct Unit {
    std::string_view name;
    double nanos;
};

// The longest name that fits wins, so that "ms" is not read as "m".
// clang-format off
constexpr std::array<Unit, 7> kUnits{{{"ns", 1}, {"us", 1e3}, {"\u00b5s", 1e3}, {"ms", 1e6}, {"s", 1e9},
                                      {"m", 60e9}, {"h", 3600e9}}};
// clang-format on
constexpr double kMaxNanos = 10000 * 3600e9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<Duration> parseDuration(std::string_view text) {
    const auto bad = [&] { return fail("invalid duration \"" + std::string(text) + "\" (e.g. 90s, 5m, 1h30m)"); };
    if (text == "0") return Duration{0};
    if (text.empty()) return bad();
    double total = 0;
    for (std::string_view rest = text; !rest.empty();) {
        std::size_t n = 0;
        while (n < rest.size() && (isDigit(rest[n]) || rest[n] == '.')) ++n;
        double amount = 0;
        // from_chars also reads exponents and signs; only digits with one point are let through.
        if (n == 0 || !isDigit(rest[0]) || rest.substr(0, n).find('.') != rest.substr(0, n).rfind('.')) return bad();
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + n, amount);
        if (ec != std::errc() || p != rest.data() + n) return bad();
        rest.remove_prefix(n);
        const Unit* unit = nullptr;
        for (const auto& u : kUnits)
            if (rest.starts_with(u.name) && (!unit || u.name.size() > unit->name.size())) unit = &u;
        if (!unit) return bad();
        rest.remove_prefix(unit->name.size());
        total += amount * unit->nanos;
        if (!std::isfinite(total) || total > kMaxNanos) return fail("duration \"" + std::string(text) + "\" is too long");
    }
    // Rounded half away from zero, as llround, which would make libm a library that every
    // start of the program loads. total is at least 0 and far below 2^63, so the cast
    // truncates and total - whole is exact.
    const auto whole = static_cast<std::int64_t>(total);
    return Duration{whole + (total - static_cast<double>(whole) >= 0.5 ? 1 : 0)};
}

}  // namespace orvane::support
