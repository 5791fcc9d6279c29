#pragma once
// What the two estimates of a plan share: the plan's own (shown before the prompt) and the
// strategy's (logged when the deployment starts) count the same time for one instance action
// and the same number of rounds for a phase of them.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "internal/support/duration.hpp"

namespace orvane::apply {

inline constexpr support::Duration kInstanceCreateTime = std::chrono::seconds(120);
inline constexpr support::Duration kInstanceUpdateTime = std::chrono::seconds(60);
inline constexpr support::Duration kInstanceDeleteTime = std::chrono::seconds(30);
inline constexpr support::Duration kAppDeleteTime = std::chrono::seconds(15);

// Instance actions of one phase run side by side when parallel: any number of them is one round.
inline std::int64_t instanceRounds(std::int64_t n, bool parallel) { return parallel ? std::min<std::int64_t>(n, 1) : n; }

}  // namespace orvane::apply
