#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::support {

using Duration = std::chrono::nanoseconds;

// The text form of a duration: 0s, 1.5ms, 250µs, 2m30s, 1h0m0s, -45.123456789s.
std::string formatDuration(Duration d);

// The text an operator gives for a length of time: one or more numbers, each with a unit of
// h, m, s, ms, us (or µs) or ns ("90s", "1.5m", "1h30m"), or a bare 0. Not negative; at most
// 10000 hours.
Result<Duration> parseDuration(std::string_view text);

}  // namespace orvane::support
