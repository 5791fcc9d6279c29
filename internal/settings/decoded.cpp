#include "internal/settings/decoded.hpp"

#include <sstream>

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

std::string doubleText(double d) {
    std::ostringstream s;
    s << d;
    return s.str();
}

}  // namespace orvane::settings
