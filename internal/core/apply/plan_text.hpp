#pragma once
// What the summaries of plans share.

#include <string>

#include "internal/core/apply/types.hpp"

namespace orvane::apply {

// RFC 3339 to the second in the local zone, as plans show their time; "Z" exactly when the
// offset is zero.
std::string localRfc3339(TimePoint t);

// The rule between a summary's heading, its lines and its totals.
inline const std::string kSummaryRule(50, '-');

}  // namespace orvane::apply
