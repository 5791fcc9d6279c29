#include "internal/settings/decoded.hpp"

#include <cstdio>

#include "internal/support/lower_case.hpp"

namespace orvane::settings {

support::Status Collector::put(std::string key, std::string value) {
    kept_ += key.size() + value.size();
    if (kept_ > kMaxKeptBytes) return support::fail("settings: the values are too large");
    out_[std::move(key)] = std::move(value);
    return {};
}

support::Status tooDeep() { return support::fail("settings: nested too deeply"); }

std::string joinKey(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? support::lowerCase(key) : prefix + "." + support::lowerCase(key);
}

// What a stream writes for a double by default (six significant digits), without the
// stream: iostreams would bring the locale machinery into every start of the program.
std::string doubleText(double d) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%g", d);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace orvane::settings
