#pragma once
// The retry decision's back-off rule, kept pure so that it can be checked without waiting.

#include <chrono>
#include <cstdint>

#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::http {

// The wait before jitter after attempt n (0 for the first): InitialDelay times the
// truncated power Multiplier^n, capped at MaxDelay.
std::chrono::nanoseconds backoffBase(const RetryOptions& opts, std::int64_t attempt);

// The whole wait: the base plus base * r * 0.1 (truncated), r in [0, 1).
std::chrono::nanoseconds backoffWait(const RetryOptions& opts, std::int64_t attempt, double r);

// A uniform number in [0, 1) from the process-wide generator; safe from any thread.
double jitterFraction();

}  // namespace orvane::http
