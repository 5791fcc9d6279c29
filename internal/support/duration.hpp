#pragma once

#include <chrono>
#include <string>

namespace orvane::support {

using Duration = std::chrono::nanoseconds;

// The text form of a duration: 0s, 1.5ms, 250µs, 2m30s, 1h0m0s, -45.123456789s.
std::string formatDuration(Duration d);

}  // namespace orvane::support
